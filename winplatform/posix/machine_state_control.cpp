/*
 * Writes test controls into the machine state, each as one write transaction through
 * run_transaction: a row of injected failures, a key's denied flag, or a service's state or
 * removal. control folds the storage outcome and the body's code into one bool, and a body
 * returning 1 is rolled back. inject_failure turns on injection lookups in this process before it
 * writes; clear_injected_failures turns them off after it deletes.
 */
#include "winplatform/posix/machine_state_control.h"

#include <vector>

#include "winplatform/posix/handle_table.h"

namespace carvel::machine_control {

using emulation::Session;
using emulation::Statement;
using emulation::StorageStatus;

namespace {

template <typename Body>
bool control(Body&& body) {
    long code = 0;
    // True only when the transaction began and committed and the body returned 0; none of these
    // bodies keeps its changes, so a nonzero code leaves the state as it was.
    return emulation::run_transaction(body, code) == StorageStatus::ok && code == 0;
}

// The key id of a path below the root, or 0.
std::int64_t find_key(Session& session, std::string_view path) {
    // Starts at the root and descends one name at a time by folded form: "Software\Foo" finds
    // Software under the root, then Foo under it, and an empty path yields the root itself.
    std::int64_t id = emulation::kRootKeyId;
    while (!path.empty()) {
        size_t cut = path.find('\\');
        Statement child(session, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
        child.bind(1, id).bind_text(2, emulation::fold_name(path.substr(0, cut)));
        if (!child.row()) {
            return 0;
        }
        id = child.integer(0);
        // A name without a following '\' ends the walk; a trailing '\' leaves an empty rest and
        // ends it too.
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return id;
}

}  // namespace

bool inject_failure(const InjectedFailure& failure) {
    // Turned on before the row is written, and left on even when the insert fails.
    emulation::enable_injected_failures();
    return control([&](Session& session) -> long {
        Statement insert(session,
                         "INSERT INTO injected_failures(call, subject, skip, remaining, code)"
                         " VALUES (?1, ?2, ?3, ?4, ?5)");
        insert.bind_text(1, failure.call);
        // An empty subject is stored as NULL; a given one is stored folded, like the names the
        // calls compare by.
        if (failure.subject.empty()) {
            insert.bind_null(2);
        } else {
            insert.bind_text(2, emulation::fold_name(failure.subject));
        }
        insert.bind(3, failure.skip).bind(4, failure.times).bind(5, failure.code);
        return insert.run() ? 0 : 1;
    });
}

// Clearing also turns injection off in this process: the calls go back to
// reading without a write lock.
bool clear_injected_failures() {
    bool cleared = control([](Session& session) -> long {
        Statement remove(session, "DELETE FROM injected_failures");
        return remove.run() ? 0 : 1;
    });
    // Turned off even when the delete failed.
    emulation::enable_injected_failures(false);
    return cleared;
}

bool deny_full_access(const char* path, bool denied) {
    return control([&](Session& session) -> long {
        // A null path is looked up as the empty one, which resolves to the root, so the root
        // itself can be marked.
        std::int64_t id = find_key(session, path != nullptr ? path : "");
        if (id == 0) {
            return 1;
        }
        Statement update(session, "UPDATE keys SET denied = ?2 WHERE id = ?1");
        return update.bind(1, id).bind(2, denied ? 1 : 0).run() ? 0 : 1;
    });
}

// A stopped service that is marked for deletion goes, as it does when the
// service manager sees it stop.
bool set_service_state(const char* service_name, DWORD state) {
    return control([&](Session& session) -> long {
        Statement find(session, "SELECT id, marked_for_delete FROM services WHERE folded = ?1");
        // A null name is looked up as the empty name; no matching row returns 1, so the call
        // reports false.
        if (!find.bind_text(1, emulation::fold_name(service_name ? service_name : "")).row()) {
            return 1;
        }
        std::int64_t id = find.integer(0);
        bool marked = find.integer(1) != 0;
        // Only SERVICE_STOPPED removes a marked service; any other value, even one outside the
        // defined states, is written unchanged.
        if (state == SERVICE_STOPPED && marked) {
            Statement remove(session, "DELETE FROM services WHERE id = ?1");
            return remove.bind(1, id).run() ? 0 : 1;
        }
        Statement update(session, "UPDATE services SET current_state = ?2 WHERE id = ?1");
        return update.bind(1, id).bind(2, state).run() ? 0 : 1;
    });
}

std::size_t open_handle_count() {
    return emulation::open_handle_count();
}

emulation::TransactionCounts transaction_counts() {
    return emulation::transaction_counts();
}

}  // namespace carvel::machine_control
