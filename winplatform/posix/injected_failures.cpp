/*
 * Looks up the oldest stored injection that matches a call and its subject, then either counts it
 * down or returns its code.
 */
#include "winplatform/posix/injected_failures.h"

namespace carvel::emulation {

std::optional<long> consume_injected_failure(Session& session, std::string_view call,
                                             std::string_view subject) {
    if (!injected_failures_enabled()) {
        return std::nullopt;
    }
    Statement find(session,
                   "SELECT id, skip, remaining, code FROM injected_failures"
                   " WHERE call = ?1 AND (subject IS NULL OR subject = ?2) ORDER BY id LIMIT 1");
    // The subject is compared in folded form, like the stored subjects, and a row with a NULL
    // subject applies to every subject.
    find.bind_text(1, call).bind_text(2, fold_name(subject));
    if (!find.row()) {
        return std::nullopt;
    }
    std::int64_t id = find.integer(0);
    std::int64_t skip = find.integer(1);
    std::int64_t remaining = find.integer(2);
    long code = static_cast<long>(find.integer(3));
    // Example: skip 2 and remaining 1 let two calls through while skip drops to 1, then 0; the
    // third call returns code and deletes the row.
    if (skip > 0) {
        Statement count(session, "UPDATE injected_failures SET skip = skip - 1 WHERE id = ?1");
        count.bind(1, id).run();
        return std::nullopt;
    }
    if (remaining == 1) {
        Statement used_up(session, "DELETE FROM injected_failures WHERE id = ?1");
        used_up.bind(1, id).run();
    } else if (remaining > 1) {
        Statement count(session,
                        "UPDATE injected_failures SET remaining = remaining - 1 WHERE id = ?1");
        count.bind(1, id).run();
    }
    // remaining 0 fails every time and stays.
    session.keep_changes();
    // Only this failing path calls keep_changes; a skip decrement above lasts only if the caller's
    // transaction commits.
    return code;
}

}  // namespace carvel::emulation
