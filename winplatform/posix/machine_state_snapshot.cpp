/*
 * Reads the machine state through its own read-only connection inside one BEGIN and COMMIT, so
 * keys, values and services all come from the same moment. Keys and values are first loaded into a
 * map from id to node, with each node's children in folded-name order and its values in id order;
 * services come sorted by folded name. After the connection is closed, find_subtree resolves the
 * requested path by folded names and add_subtree flattens the tree depth-first from there,
 * rebuilding each key's path from the stored names.
 */
#include "winplatform/posix/machine_state_snapshot.h"

#include <sqlite3.h>

#include <map>

#include "winplatform/posix/machine_state.h"

namespace carvel::machine_state {

namespace {

// A statement of the snapshot's own connection.
class Query {
  public:
    // A failed prepare leaves ok_ false, so row() returns false at once and the reader's final
    // ok() check reports the failure.
    Query(sqlite3* db, const char* sql) {
        ok_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK;
    }
    // sqlite3_finalize accepts the null that a failed prepare leaves.
    ~Query() { sqlite3_finalize(statement_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ok() const { return ok_; }
    bool row() {
        if (!ok_) {
            return false;
        }
        int rc = sqlite3_step(statement_);
        // SQLITE_DONE keeps ok_ true; any other step result, such as a busy timeout or a file that
        // is not a database, ends the loop with ok_ false.
        ok_ = rc == SQLITE_ROW || rc == SQLITE_DONE;
        return rc == SQLITE_ROW;
    }
    std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
    std::string bytes(int column) {
        // A NULL column and an empty blob both give a null pointer here and read as an empty
        // string; text columns come back as their bytes.
        const void* data = sqlite3_column_blob(statement_, column);
        int size = sqlite3_column_bytes(statement_, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                    : std::string();
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
    bool ok_ = false;
};

struct KeyNode {
    std::string name;
    std::string folded;
    std::vector<std::int64_t> children;
    std::vector<RegistryValue> values;
};

bool read_keys(sqlite3* db, std::map<std::int64_t, KeyNode>& nodes) {
    // ORDER BY parent, folded fills each children list in folded-name order, the order the keys
    // are enumerated in.
    Query keys(db, "SELECT id, parent, name, folded FROM keys ORDER BY parent, folded");
    while (keys.row()) {
        // nodes[] creates an entry on first sight, so a parent met first as someone's parent gets
        // its name when its own row arrives.
        KeyNode& node = nodes[keys.integer(0)];
        node.name = keys.bytes(2);
        node.folded = keys.bytes(3);
        if (keys.integer(1) != 0) {  // the root has no parent
            nodes[keys.integer(1)].children.push_back(keys.integer(0));
        }
    }
    // Ordered by id, so values appear in creation order.
    Query values(db, "SELECT key_id, name, type, data FROM reg_values ORDER BY id");
    while (values.row()) {
        nodes[values.integer(0)].values.push_back(
            {values.bytes(1), static_cast<std::uint32_t>(values.integer(2)), values.bytes(3)});
    }
    // The value query runs even after the key query failed; either failure makes the result false.
    return keys.ok() && values.ok();
}

void add_subtree(const std::map<std::int64_t, KeyNode>& nodes, std::int64_t id,
                 const std::string& path, std::vector<RegistryKey>& out) {
    const KeyNode& node = nodes.at(id);
    // The key is pushed before its children are visited, so each key precedes its subkeys.
    // Example: root, Software, Foo gives the paths "", "Software" and "Software\Foo"; the root's
    // children get no leading '\'.
    out.push_back({path, node.values});
    for (std::int64_t child : node.children) {
        const std::string& name = nodes.at(child).name;
        add_subtree(nodes, child, path.empty() ? name : path + "\\" + name, out);
    }
}

bool find_subtree(const std::map<std::int64_t, KeyNode>& nodes, const std::string& subtree,
                  std::int64_t& id, std::string& path) {
    // Starts at the root with an empty path, which is also the result for an empty subtree.
    id = emulation::kRootKeyId;
    path.clear();
    std::string_view rest(subtree);
    while (!rest.empty()) {
        size_t cut = rest.find('\\');
        // Names match by folded form, but the path is built from stored names, so "software\FOO"
        // is reported in its stored spelling.
        std::string folded = emulation::fold_name(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        // Skipping empty names lets a leading, trailing or doubled '\' resolve like the plain
        // path.
        if (folded.empty()) {
            continue;
        }
        bool found = false;
        for (std::int64_t child : nodes.at(id).children) {
            if (nodes.at(child).folded == folded) {
                id = child;
                path += (path.empty() ? "" : "\\") + nodes.at(child).name;
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> names;
    for (size_t start = 0; start < list.size();) {
        // Splits at NUL bytes. Example: "a\0b\0" gives a and b, since the trailing NUL ends the
        // list; "a\0\0b" gives a, an empty name, and b; an empty string gives none.
        size_t end = list.find('\0', start);
        names.push_back(list.substr(start, end - start));
        start = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

bool read_services(sqlite3* db, std::vector<ServiceEntry>& services) {
    Query rows(db,
               "SELECT name, display_name, service_type, start_type, error_control, binary_path,"
               " load_order_group, dependencies, start_name, current_state, marked_for_delete"
               " FROM services ORDER BY folded");
    while (rows.row()) {
        ServiceEntry entry;
        entry.name = rows.bytes(0);
        entry.display_name = rows.bytes(1);
        entry.service_type = static_cast<std::uint32_t>(rows.integer(2));
        entry.start_type = static_cast<std::uint32_t>(rows.integer(3));
        entry.error_control = static_cast<std::uint32_t>(rows.integer(4));
        entry.binary_path = rows.bytes(5);
        entry.load_order_group = rows.bytes(6);
        entry.dependencies = split_list(rows.bytes(7));
        entry.start_name = rows.bytes(8);
        entry.current_state = static_cast<std::uint32_t>(rows.integer(9));
        entry.marked_for_delete = rows.integer(10) != 0;
        services.push_back(std::move(entry));
    }
    return rows.ok();
}

}  // namespace

bool read_machine_snapshot(const std::string& state_path, const std::string& subtree,
                           MachineSnapshot& snapshot, std::string& error) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_READONLY without SQLITE_OPEN_CREATE makes a missing file fail here instead of
    // being created.
    if (sqlite3_open_v2(state_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The handle returned on failure carries the message and is closed too; sqlite3_close
        // accepts null.
        error = "cannot open the machine state " + state_path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    // Waits for a writer in another process as long as the emulated calls do.
    sqlite3_busy_timeout(db, emulation::kBusyTimeoutMilliseconds);
    std::map<std::int64_t, KeyNode> nodes;
    // The && chain stops at the first failing step, so the error code read next belongs to that
    // step.
    bool read = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
                read_keys(db, nodes) && read_services(db, snapshot.services);
    // The reason is taken before COMMIT, whose own result would replace it.
    const std::string reason = sqlite3_errcode(db) == SQLITE_NOTADB
                                   ? std::string("the file is not a machine-state database")
                                   : std::string(sqlite3_errmsg(db));
    // COMMIT only ends the read; its result is ignored since nothing was written.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // A file that reads without error but has no root row still fails, reported as holding no
    // registry.
    if (!read || nodes.count(emulation::kRootKeyId) == 0) {
        error = "cannot read the machine state " + state_path + ": " +
                (read ? std::string("it holds no registry") : reason);
        sqlite3_close(db);
        return false;
    }
    // Closed before the tree is walked: the rest works on the in-memory map.
    sqlite3_close(db);
    std::int64_t top = 0;
    std::string path;
    // On a missing subtree the services are already in the snapshot, but no keys are added.
    if (!find_subtree(nodes, subtree, top, path)) {
        error = "no registry key HKEY_LOCAL_MACHINE\\" + subtree;
        return false;
    }
    add_subtree(nodes, top, path, snapshot.keys);
    return true;
}

}  // namespace carvel::machine_state
