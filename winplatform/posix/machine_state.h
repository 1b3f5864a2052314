// The machine-state database behind the emulated registry and service manager:
// one connection per process, one transaction per emulated call (a read
// transaction for calls that only read, an immediate one for the others).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace carvel::emulation {

inline constexpr const char* kMachineStateVariable = "KORRIN_MACHINE_STATE";
inline constexpr const char* kDefaultMachineStatePath = "/var/lib/korrin/machine-state.db";
// How long a call waits for another process's transaction before it fails.
inline constexpr int kBusyTimeoutMilliseconds = 10000;
// The registry root and its fixed hives, created with every new state file.
inline constexpr std::int64_t kRootKeyId = 1;

// The state file of this process: KORRIN_MACHINE_STATE, or the default.
std::string machine_state_path();

// Key, value and service names compare without regard to case for every
// letter (case_folded_name: simple case folding, ASCII letters in upper case);
// the folded form also gives the enumeration order.
std::string fold_name(std::string_view name);

// From here on this process only reads the machine state: a state file that
// does not exist reads as an empty machine and is not created (nor its
// folder), and a write fails. A check (plan, a dry run) runs so; false turns
// writing back on (the dry run's rehearsal on its scratch copy).
void use_machine_state_read_only(bool on = true);

enum class StorageStatus { ok, busy, failed };

// What a call does to the machine state. A read takes no write lock, so it
// never waits for another process's writer.
enum class Access { read, write };

// Injected failures (a test control) are looked up only after a test has
// turned them on: in this process through the test control, or for a process
// started with KORRIN_MACHINE_INJECTION=1 in its environment.
inline constexpr const char* kInjectionVariable = "KORRIN_MACHINE_INJECTION";
void enable_injected_failures(bool on = true);
bool injected_failures_enabled();

// Prepared statements keyed by their SQL text (not its address): a statement
// built in a temporary string never meets another one's cache entry.
struct SqlTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using StatementCache = std::unordered_map<std::string, sqlite3_stmt*, SqlTextHash, std::equal_to<>>;

class Session;

// A cached prepared statement of the session's connection, reset when the
// Statement ends. A failing step is recorded in the session.
class Statement {
  public:
    Statement(Session& session, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind_text(int index, std::string_view text);
    Statement& bind_blob(int index, std::string_view bytes);
    Statement& bind_null(int index);
    // Steps once: true when a row is there to read.
    bool row();
    // Steps to the end: true when the statement completed.
    bool run();

    std::int64_t integer(int column) const;
    bool is_null(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

  private:
    Session& session_;
    sqlite3_stmt* statement_ = nullptr;
};

// The open transaction of one emulated call.
class Session {
  public:
    bool failed() const { return status_ != StorageStatus::ok; }
    StorageStatus status() const { return status_; }
    void record_failure(int sqlite_code);
    // Identifies the state file: handles opened on another one are invalid.
    std::int64_t generation() const { return generation_; }
    std::int64_t last_insert_id() const;
    // Keeps the changes although the call fails (a consumed injected failure).
    void keep_changes() { keep_changes_ = true; }
    bool keeps_changes() const { return keep_changes_; }

    Session(sqlite3* db, StatementCache& statements, std::int64_t generation)
        : db_(db), statements_(statements), generation_(generation) {}

  private:
    friend class Statement;
    friend class Transaction;

    sqlite3* db_;
    StatementCache& statements_;
    std::int64_t generation_;
    StorageStatus status_ = StorageStatus::ok;
    bool keep_changes_ = false;
};

// Holds the process's connection for one call and its transaction: deferred
// for a read (no write lock), immediate for a write. While injected failures
// are on every call writes, since consuming one changes the state.
class Transaction {
  public:
    explicit Transaction(Access access = Access::write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // ok when the transaction began; otherwise the call cannot run.
    StorageStatus begin_status() const { return begin_status_; }
    Session& session() { return *session_; }
    // Commits, or rolls back a failed session; returns the outcome.
    StorageStatus commit();
    void rollback();

  private:
    StorageStatus begin_status_ = StorageStatus::failed;
    std::optional<Session> session_;
    bool open_ = false;
    std::int64_t changes_at_begin_ = 0;
};

// Runs one call as one transaction. The body returns the call's code (0 for
// success); a failed call is rolled back unless its session keeps its changes.
// Returns the storage outcome; `code` holds the body's code when it is ok.
template <typename Body>
StorageStatus run_transaction(Body&& body, long& code, Access access = Access::write) {
    Transaction transaction(access);
    if (transaction.begin_status() != StorageStatus::ok) {
        return transaction.begin_status();
    }
    code = body(transaction.session());
    if (transaction.session().failed()) {
        StorageStatus status = transaction.session().status();
        transaction.rollback();
        return status;
    }
    if (code != 0 && !transaction.session().keeps_changes()) {
        transaction.rollback();
        return StorageStatus::ok;
    }
    return transaction.commit();
}

// Counts of this process's transactions, for benchmarks and tests.
struct TransactionCounts {
    std::uint64_t committed = 0;
    std::uint64_t committed_with_changes = 0;
    std::uint64_t rolled_back = 0;
};
TransactionCounts transaction_counts();

}  // namespace carvel::emulation
