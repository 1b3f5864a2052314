/*
 * Takes the chain of directory locks that guards a domain root: shared locks on the ancestors from
 * the top down, then an exclusive lock on the root or, while the root is missing, on its nearest
 * existing ancestor. root_made later adds the shared locks between that ancestor and the root,
 * plus the root's exclusive lock. The locks sit in a list in the order taken, and the destructor
 * pops from the back, so the deepest is released first.
 */
#include "support/domain_lock.h"

#include <filesystem>
#include <vector>

namespace carvel {

namespace fs = std::filesystem;

namespace {

bool is_directory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::string absolute_of(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    // A path fs::absolute cannot resolve is kept as given; trailing separators are cut so "/a/b/"
    // and "/a/b" give one key, while "/" keeps its only character.
    std::string text = (error ? fs::path(path) : absolute).lexically_normal().string();
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string nearest_existing_directory(std::string path) {
    while (!path.empty() && !is_directory(path)) {
        size_t cut = path.find_last_of("/\\");
        if (cut == std::string::npos) {
            return ".";
        }
        // For "/x" the cut is at 0, so the path becomes "/" and the loop stops there, without
        // checking again.
        path.resize(cut == 0 ? 1 : cut);
        if (cut == 0) {
            break;
        }
    }
    return path.empty() ? "." : path;
}

DomainLock::DomainLock(const std::string& domain_root) : root_(absolute_of(domain_root)) {
    exclusive_ = nearest_existing_directory(root_);
    std::vector<std::string> above;
    const fs::path exclusive(exclusive_);
    for (fs::path part = exclusive.parent_path(); !part.empty() && part != exclusive;
         part = part.parent_path()) {
        above.push_back(part.string());
        if (part == part.root_path() || part.parent_path() == part) {
            break;
        }
    }
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        locks_.emplace_back(*it, LockMode::shared);
    }
    locks_.emplace_back(exclusive_);
    root_locked_ = exclusive_ == root_;
    // Another holder of the ancestor may have made the root meanwhile.
    root_made();
}

DomainLock::~DomainLock() {
    while (!locks_.empty()) {
        locks_.pop_back();  // the deepest first
    }
}

void DomainLock::lock_down_to_root(const std::string& from) {
    std::vector<std::string> below;
    // Example: root /a/b/c from /a collects /a/b/c and /a/b; they are then locked as /a/b shared,
    // then /a/b/c exclusive.
    for (fs::path part = fs::path(root_); part.string().size() > from.size();) {
        below.push_back(part.string());
        fs::path parent = part.parent_path();
        if (parent == part) {
            break;  // a root ("D:\\" is its own parent), longer than a drive "D:"
        }
        part = parent;
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        const bool root = *it == root_;
        locks_.emplace_back(*it, root ? LockMode::exclusive : LockMode::shared);
    }
}

void DomainLock::root_made() {
    if (!root_locked_ && is_directory(root_)) {
        lock_down_to_root(exclusive_);
        root_locked_ = true;
    }
}

bool DomainLock::held() const {
    for (const DirectoryLock& lock : locks_) {
        if (!lock.held()) {
            return false;
        }
    }
    return true;
}

std::string DomainLock::error() const {
    for (const DirectoryLock& lock : locks_) {
        if (!lock.held()) {
            return lock.error();
        }
    }
    return "";
}

}  // namespace carvel
