/*
 * Implements the buffered generated file and the helpers built on it. GeneratedFile collects
 * writes in memory between open() and close(). close() hands the whole text to a FileReplacement,
 * which writes and then commits it. write_backed_up_file chains write_generated_file and
 * record_backup, and fill_text expands @name@ placeholders in fixed blocks before they are
 * written.
 */
#include "confgen/generated_file.h"

#include <cerrno>
#include <cstring>

#include "support/message_catalog.h"

namespace carvel {

namespace {

ErrorMessage write_error(const std::string& path, int error) {
    return provisioning_error("ERR_FILE_WRITE", {path.c_str(), std::strerror(error)});
}

}  // namespace

ErrorMessage GeneratedFile::open() {
    // Owner-only files take owner_only_text() options, and other files take the defaults.
    const ReplaceOptions options = owner_only_ ? owner_only_text() : ReplaceOptions{};
    if (int error = replacement_.begin(path_, options)) {
        return write_error(path_, error);
    }
    open_ = true;
    // Discards any text left over from an earlier open.
    text_.clear();
    return {};
}

void GeneratedFile::write(std::string_view text) {
    // Writes before open() or after close() are silently dropped.
    if (open_) {
        text_.append(text);
    }
}

ErrorMessage GeneratedFile::close() {
    if (!open_) {
        // Closing without a successful open reports EBADF as ERR_FILE_WRITE. open_ is cleared
        // below, so a second close does the same.
        return write_error(path_, EBADF);
    }
    open_ = false;
    int error = replacement_.write(text_);
    if (error == 0) {
        // commit runs only when the write succeeded.
        error = replacement_.commit();
    }
    if (error != 0) {
        return write_error(path_, error);
    }
    return {};
}

ErrorMessage write_generated_file(const std::string& path, std::string_view text) {
    GeneratedFile file(path);
    if (ErrorMessage failure = file.open()) {
        return failure;
    }
    file.write(text);
    return file.close();
}

ErrorMessage record_backup(BackupStore& store, const BackedUpFile& file) {
    if (ErrorMessage failure =
            copy_file_mapped(file.path.c_str(), file.backup_path.c_str(), 0644)) {
        return failure;
    }
    // Any nonzero result from the store becomes ERR_CREATE_BACKUP naming message_name, even though
    // the copy itself was made.
    if (backup_file(&store, nullptr, file.backup_path.c_str(), file.description.c_str(), nullptr) !=
        0) {
        return provisioning_error("ERR_CREATE_BACKUP", {file.message_name});
    }
    return {};
}

ErrorMessage write_backed_up_file(BackupStore& store, const BackedUpFile& file,
                                  std::string_view text) {
    if (ErrorMessage failure = write_generated_file(file.path, text)) {
        return failure;
    }
    return record_backup(store, file);
}

std::string fill_text(std::string_view block, std::initializer_list<NamedValue> values) {
    std::string out;
    out.reserve(block.size() + 256);
    size_t pos = 0;
    while (pos < block.size()) {
        size_t open = block.find('@', pos);
        if (open == std::string_view::npos) {
            break;
        }
        size_t close = block.find('@', open + 1);
        if (close == std::string_view::npos) {
            // An '@' with no closing partner ends the scan, and the remainder is copied unchanged.
            break;
        }
        std::string_view name = block.substr(open + 1, close - open - 1);
        const NamedValue* match = nullptr;
        for (const NamedValue& value : values) {
            if (value.first == name) {
                match = &value;
                break;
            }
        }
        if (match == nullptr) {
            // Not a placeholder: keep the '@' and look again from the next one.
            out.append(block.substr(pos, open + 1 - pos));
            pos = open + 1;
            continue;
        }
        out.append(block.substr(pos, open - pos));
        if (match->second != nullptr) {
            out.append(match->second);
        }
        pos = close + 1;
    }
    out.append(block.substr(pos));
    return out;
}

}  // namespace carvel
