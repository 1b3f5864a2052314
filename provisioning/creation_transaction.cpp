/*
 * Holds a creation's domain lock and, when the caller asked for cleanup or lists, a file journal
 * and a registration undo. At finish it turns these into the reported lists or the undo the
 * options name. The creation calls domain_root_made, before_service and service_installed as it
 * goes, and passes its result through finish last.
 */
#include "provisioning/creation_transaction.h"

#include <algorithm>

#include "provisioning/instance_paths.h"
#include "support/file_journal.h"

namespace carvel {

namespace {

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

}  // namespace

struct CreationTransaction::FileRecord {
    FileJournal journal;
    // Declared after the journal, the scope is built after it and destroyed before it, so
    // recording stops before the journal goes away.
    FileJournalScope scope{&journal};
};

CreationTransaction::CreationTransaction(const InstanceSpec& spec, const CreationOptions& options)
    : options_(options) {
    const std::string root = trimmed_domain_root(spec.domain_root);
    // A caller's lock in the options takes the place of our own; only then does domain_lock_ stay
    // empty.
    if (options_.domain_lock == nullptr) {
        domain_lock_.emplace(root);
    }
    // Only a caller that undoes or lists what was made pays for the record.
    if (options_.cleanup != FailureCleanup::none || options_.remains != nullptr ||
        options_.made != nullptr) {
        files_ = std::make_unique<FileRecord>();
    }
}

CreationTransaction::~CreationTransaction() = default;

void CreationTransaction::domain_root_made(const InstanceSpec&) {
    (options_.domain_lock != nullptr ? *options_.domain_lock : *domain_lock_).root_made();
}

void CreationTransaction::before_service(const InstanceSpec& spec, bool is_server) {
    registration_.emplace(spec, is_server);
}

void CreationTransaction::service_installed(bool created) {
    // Without a preceding before_service there is no registration record, and the note is dropped.
    if (registration_) {
        registration_->service_installed(created);
    }
}

std::vector<std::string> CreationTransaction::made(bool with_replaced) const {
    std::vector<std::string> lines;
    for (const FileJournal::Entry& entry : files_->journal.entries()) {
        // This is tested before the push, so a path made and then replaced in the same call is
        // listed once, without " (replaced)". For example, file_made x followed by file_replaced x
        // lists only x.
        const bool made_here = std::find(lines.begin(), lines.end(), entry.path) != lines.end();
        if (entry.kind == FileJournal::Kind::directory_made ||
            entry.kind == FileJournal::Kind::file_made) {
            lines.push_back(entry.path);
        } else if (with_replaced && entry.kind == FileJournal::Kind::file_replaced && !made_here) {
            lines.push_back(entry.path + " (replaced)");  // there before the call
        }
    }
    if (registration_) {
        append(lines, registration_->remains());
    }
    return lines;
}

ErrorMessage CreationTransaction::finish(ErrorMessage result) {
    // No record is kept only when cleanup is none and neither list is wanted, so there is nothing
    // to report or undo.
    if (files_ == nullptr) {
        return result;
    }
    if (!result) {
        if (options_.made != nullptr) {
            *options_.made = made(true);
        }
        return result;
    }
    std::vector<std::string> left;
    // Nothing is undone here. The remains are what was made, leaving out replaced files, and the
    // journal is committed so it keeps them.
    if (options_.cleanup == FailureCleanup::none) {
        left = made(false);
        files_->journal.commit();
    } else {
        // The registration is undone first, then the files when everything is asked. With
        // registration cleanup the files are committed and stay.
        if (registration_) {
            append(left, registration_->undo());
        }
        if (options_.cleanup == FailureCleanup::everything) {
            append(left, files_->journal.undo());
        } else {
            files_->journal.commit();
        }
    }
    if (options_.remains != nullptr) {
        *options_.remains = std::move(left);
    }
    return result;
}

}  // namespace carvel
