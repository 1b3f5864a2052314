#include "winplatform/posix/machine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/unicode_text.h"

namespace carvel::emulation {

namespace {

// 1: names folded in ASCII only; 2: every letter folded (case_folded_name).
constexpr int kSchemaVersion = 2;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    denied INTEGER NOT NULL DEFAULT 0,
    last_write INTEGER NOT NULL DEFAULT 0,
    UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS reg_values(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key_id, folded));
CREATE TABLE IF NOT EXISTS services(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    folded TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL,
    display_folded TEXT NOT NULL UNIQUE,
    service_type INTEGER NOT NULL,
    start_type INTEGER NOT NULL,
    error_control INTEGER NOT NULL,
    binary_path TEXT NOT NULL,
    load_order_group TEXT NOT NULL,
    dependencies BLOB NOT NULL,
    start_name TEXT NOT NULL,
    current_state INTEGER NOT NULL,
    marked_for_delete INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS injected_failures(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    call TEXT NOT NULL,
    subject TEXT,
    skip INTEGER NOT NULL,
    remaining INTEGER NOT NULL,
    code INTEGER NOT NULL);
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES (1, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');
INSERT OR IGNORE INTO keys(parent, name, folded) VALUES (1, 'HARDWARE', 'HARDWARE');
INSERT OR IGNORE INTO keys(parent, name, folded) VALUES (1, 'SOFTWARE', 'SOFTWARE');
INSERT OR IGNORE INTO keys(parent, name, folded) VALUES (1, 'SYSTEM', 'SYSTEM');
)sql";

// A file of version 1 has its names folded in ASCII only. Folding them anew
// changes only names with other letters. Where two rows then fold alike (only
// version 1 could store "Été" beside "été"), the one that cannot take the new
// form keeps its old one: no row is lost, both stay listed, and the name finds
// the other, as the service manager, which never held both, would have it.
constexpr const char* kRefold = R"sql(
UPDATE OR IGNORE keys SET folded = carvel_fold(name) WHERE folded <> carvel_fold(name);
UPDATE OR IGNORE reg_values SET folded = carvel_fold(name) WHERE folded <> carvel_fold(name);
UPDATE OR IGNORE services SET folded = carvel_fold(name) WHERE folded <> carvel_fold(name);
UPDATE OR IGNORE services SET display_folded = carvel_fold(display_name)
    WHERE display_folded <> carvel_fold(display_name);
UPDATE injected_failures SET subject = carvel_fold(subject) WHERE subject IS NOT NULL;
)sql";

struct Connection {
    sqlite3* db = nullptr;
    std::string path;
    pid_t owner = 0;
    std::int64_t generation = 0;
    StatementCache statements;
};

std::atomic<bool> injection_on{false};
std::atomic<bool> read_only_access{false};
std::mutex connection_mutex;
Connection connection;
std::int64_t last_generation = 0;
TransactionCounts counts;

StorageStatus status_of(int sqlite_code) {
    int primary = sqlite_code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? StorageStatus::busy
                                                              : StorageStatus::failed;
}

void close_connection() {
    for (auto& [sql, statement] : connection.statements) {
        sqlite3_finalize(statement);
    }
    connection.statements.clear();
    sqlite3_close(connection.db);
    connection.db = nullptr;
}

// Creates the missing directories above the state file, owner-only.
void make_parent_directories(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string directory = path.substr(0, slash);
        if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
            return;  // opening the database reports the failure
        }
    }
}

// Creates the state file readable by its owner only; SQLite gives its journal
// files the same mode.
void create_state_file(const std::string& path) {
    make_parent_directories(path);
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
    }
}

int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

int schema_version(sqlite3* db, int& version) {
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            version = sqlite3_column_int(statement, 0);
            rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return rc;
}

void fold_function(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* text = sqlite3_value_text(arguments[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const std::string folded =
        fold_name(std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<size_t>(sqlite3_value_bytes(arguments[0]))));
    sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

int refold_names(sqlite3* db) {
    int rc = sqlite3_create_function_v2(db, "carvel_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        nullptr, fold_function, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? execute(db, kRefold) : rc;
}

// Tables for a new file, or the names of an older one folded anew.
int upgrade_schema(sqlite3* db, int version) {
    int rc = SQLITE_OK;
    if (version == 0) {
        rc = execute(db, kSchema);
    } else if (version == 1) {
        rc = refold_names(db);
    } else if (version != kSchemaVersion) {
        return SQLITE_CORRUPT;  // written by a newer format
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    return execute(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

// Prepares a new or existing state file; the first process to get here
// creates (or upgrades) the tables, the others wait for it.
int prepare_schema(sqlite3* db) {
    int rc = execute(db, "PRAGMA journal_mode=WAL");
    if (rc != SQLITE_OK) {
        return rc;
    }
    // WAL with NORMAL sync never corrupts the file; like the Windows registry,
    // the last writes before a power loss may be lost.
    if ((rc = execute(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) {
        return rc;
    }
    int version = 0;
    if ((rc = schema_version(db, version)) != SQLITE_OK) {
        return rc;
    }
    if (version == kSchemaVersion) {
        return SQLITE_OK;
    }
    if ((rc = execute(db, "BEGIN IMMEDIATE")) != SQLITE_OK) {
        return rc;
    }
    if ((rc = schema_version(db, version)) == SQLITE_OK) {
        rc = upgrade_schema(db, version);
    }
    if (rc == SQLITE_OK) {
        return execute(db, "COMMIT");
    }
    execute(db, "ROLLBACK");
    return rc;
}

// Several processes may meet on a new state file: one switches it to WAL or
// writes the tables while the others are refused as busy. Those try again
// until the usual busy timeout has passed.
int prepare_schema_patiently(sqlite3* db) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMilliseconds);
    for (;;) {
        int rc = prepare_schema(db);
        int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= deadline) {
            return rc;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A private machine with nothing on it: what a state file that does not
// exist shows to a process that only reads.
int open_empty_machine(sqlite3*& db) {
    int rc = sqlite3_open_v2(
        ":memory:", &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
        nullptr);
    return rc == SQLITE_OK ? upgrade_schema(db, 0) : rc;
}

// The state file opened for reading only; nothing is created or written. It
// is opened for writing where the file allows it, so that SQLite takes its
// write-ahead files away again after the last reader, and writes are refused
// by query_only.
int open_for_reading(const std::string& path, sqlite3*& db) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        return open_empty_machine(db);
    }
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                             nullptr);
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    int version = 0;
    if ((rc = schema_version(db, version)) != SQLITE_OK) {
        return rc;
    }
    if (version == 0) {  // an empty file: nobody has written a machine yet
        sqlite3_close(db);
        db = nullptr;
        return open_empty_machine(db);
    }
    return execute(db, "PRAGMA query_only=1");
}

// The connection for the current state path: reopened when the path changed
// or the process was forked (a connection must not cross a fork).
int ensure_connection() {
    std::string path = machine_state_path();
    if (connection.db != nullptr && connection.owner != getpid()) {
        connection.statements.clear();  // the parent's; left untouched
        connection.db = nullptr;
    }
    if (connection.db != nullptr && connection.path == path) {
        return SQLITE_OK;
    }
    if (connection.db != nullptr) {
        close_connection();
    }
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    if (read_only_access.load()) {
        rc = open_for_reading(path, db);
    } else {
        create_state_file(path);
        rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                             nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
            rc = prepare_schema_patiently(db);
        }
    }
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return rc;
    }
    connection.db = db;
    connection.path = path;
    connection.owner = getpid();
    connection.generation = ++last_generation;
    return SQLITE_OK;
}

}  // namespace

void use_machine_state_read_only(bool on) {
    std::lock_guard<std::mutex> guard(connection_mutex);
    if (read_only_access.exchange(on) != on && connection.db != nullptr &&
        connection.owner == getpid()) {
        close_connection();  // opened the other way
    }
}

std::string machine_state_path() {
    const char* configured = std::getenv(kMachineStateVariable);
    return configured != nullptr && *configured != '\0' ? configured : kDefaultMachineStatePath;
}

std::string fold_name(std::string_view name) {
    return case_folded_name(name);
}

void enable_injected_failures(bool on) {
    injection_on.store(on, std::memory_order_relaxed);
}

bool injected_failures_enabled() {
    if (injection_on.load(std::memory_order_relaxed)) {
        return true;
    }
    const char* variable = std::getenv(kInjectionVariable);
    return variable != nullptr && std::strcmp(variable, "1") == 0;
}

void Session::record_failure(int sqlite_code) {
    if (status_ == StorageStatus::ok) {
        status_ = status_of(sqlite_code);
    }
}

std::int64_t Session::last_insert_id() const {
    return sqlite3_last_insert_rowid(db_);
}

Statement::Statement(Session& session, const char* sql) : session_(session) {
    std::string_view text(sql);
    auto found = session.statements_.find(text);
    if (found != session.statements_.end()) {
        statement_ = found->second;
        return;
    }
    int rc =
        sqlite3_prepare_v3(session.db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    if (rc != SQLITE_OK) {
        statement_ = nullptr;
        session.record_failure(rc);
        return;
    }
    session.statements_.emplace(std::string(text), statement_);
}

Statement::~Statement() {
    if (statement_ != nullptr) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (statement_ != nullptr) {
        sqlite3_bind_int64(statement_, index, value);
    }
    return *this;
}

Statement& Statement::bind_text(int index, std::string_view text) {
    if (statement_ != nullptr) {
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
    if (statement_ != nullptr) {
        // A zero-length blob, not NULL, for empty data.
        sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                            SQLITE_TRANSIENT);
    }
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (statement_ != nullptr) {
        sqlite3_bind_null(statement_, index);
    }
    return *this;
}

bool Statement::row() {
    if (statement_ == nullptr || session_.failed()) {
        return false;
    }
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        session_.record_failure(rc);
    }
    return false;
}

bool Statement::run() {
    while (row()) {
    }
    return !session_.failed();
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size))
                 : std::string();
}

std::string Statement::blob(int column) const {
    const void* bytes = sqlite3_column_blob(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(size))
                 : std::string();
}

Transaction::Transaction(Access access) {
    connection_mutex.lock();
    int rc = ensure_connection();
    if (rc == SQLITE_OK) {
        // A reader takes no write lock: what it would write is refused anyway.
        bool writes = (access == Access::write || injected_failures_enabled()) &&
                      !read_only_access.load();
        rc = execute(connection.db, writes ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    }
    if (rc != SQLITE_OK) {
        begin_status_ = status_of(rc);
        return;
    }
    begin_status_ = StorageStatus::ok;
    open_ = true;
    changes_at_begin_ = sqlite3_total_changes64(connection.db);
    session_.emplace(connection.db, connection.statements, connection.generation);
}

Transaction::~Transaction() {
    if (open_) {
        rollback();
    }
    connection_mutex.unlock();
}

StorageStatus Transaction::commit() {
    if (session_->failed()) {
        StorageStatus status = session_->status();
        rollback();
        return status;
    }
    bool changed = sqlite3_total_changes64(connection.db) != changes_at_begin_;
    int rc = execute(connection.db, "COMMIT");
    if (rc != SQLITE_OK) {
        rollback();
        return status_of(rc);
    }
    open_ = false;
    ++counts.committed;
    if (changed) {
        ++counts.committed_with_changes;
    }
    return StorageStatus::ok;
}

void Transaction::rollback() {
    if (open_) {
        execute(connection.db, "ROLLBACK");
        open_ = false;
        ++counts.rolled_back;
    }
}

TransactionCounts transaction_counts() {
    std::lock_guard lock(connection_mutex);
    return counts;
}

}  // namespace carvel::emulation
