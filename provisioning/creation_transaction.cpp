#include "provisioning/creation_transaction.h"

#include <sys/stat.h>

#include <algorithm>

#include "provisioning/instance_paths.h"
#include "support/file_journal.h"

namespace carvel {

namespace {

bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The directory itself when it exists, else its nearest existing ancestor
// ("." for a relative path none of whose parts exist yet).
std::string nearest_existing(std::string path) {
    while (!path.empty() && !is_directory(path)) {
        size_t cut = path.find_last_of("/\\");
        if (cut == std::string::npos) {
            return ".";
        }
        path.resize(cut == 0 ? 1 : cut);
        if (cut == 0) {
            break;
        }
    }
    return path.empty() ? "." : path;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

}  // namespace

struct CreationTransaction::FileRecord {
    FileJournal journal;
    FileJournalScope scope{&journal};
};

CreationTransaction::CreationTransaction(const InstanceSpec& spec, const CreationOptions& options)
    : options_(options) {
    std::string root = trimmed_domain_root(spec.domain_root);
    std::string lockable = nearest_existing(root);
    if (lockable == root) {
        domain_lock_.emplace(root);
    } else {
        ancestor_lock_.emplace(lockable);
    }
    // Only a caller that undoes or lists what was made pays for the record.
    if (options_.cleanup != FailureCleanup::none || options_.remains != nullptr ||
        options_.made != nullptr) {
        files_ = std::make_unique<FileRecord>();
    }
}

CreationTransaction::~CreationTransaction() = default;

void CreationTransaction::domain_root_made(const InstanceSpec& spec) {
    if (!domain_lock_) {
        domain_lock_.emplace(trimmed_domain_root(spec.domain_root));
    }
}

void CreationTransaction::before_service(const InstanceSpec& spec, bool is_server) {
    registration_.emplace(spec, is_server);
}

void CreationTransaction::service_installed(bool created) {
    if (registration_) {
        registration_->service_installed(created);
    }
}

std::vector<std::string> CreationTransaction::made(bool with_replaced) const {
    std::vector<std::string> lines;
    for (const FileJournal::Entry& entry : files_->journal.entries()) {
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
    if (options_.cleanup == FailureCleanup::none) {
        left = made(false);
        files_->journal.commit();
    } else {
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
