/*
 * Builds the text of the directory-switch file once and hands it either to an open stream or to a
 * FileReplacement that puts it in place of a file on disk, so both writers produce the same lines
 * for the same arguments. dbswitch_conf_holds_secret repeats the checks the text builder makes
 * before it reaches the bindpw line, and write_dbswitch_conf_file uses it to choose owner-only
 * options for the new file.
 */
#include "support/dbswitch_conf.h"

#include <cerrno>
#include <cstring>

#include "support/file_utils.h"
#include "support/text_encoders.h"

namespace carvel {

namespace {

bool is_empty(const char* text) {
    return text == nullptr || *text == '\0';
}

bool names_a_directory(const char* directory_url, const char* base_dn) {
    return !is_empty(directory_url) && base_dn != nullptr;
}

}  // namespace

std::string dbswitch_conf_text(const char* directory_url, const char* base_dn, const char* bind_dn,
                               const char* bind_password) {
    if (!names_a_directory(directory_url, base_dn)) {
        return "directory default null:///none\n";
    }
    std::string text = "directory default ";
    text += directory_url;
    text += '/';
    url_escape_append(text, base_dn);
    text += '\n';
    // Each later line needs the one before: a password without a bind DN is dropped, and so is a
    // bind DN when no directory is named.
    if (is_empty(bind_dn)) {
        return text;
    }
    text += "default:binddn ";
    text += bind_dn;
    text += '\n';
    if (is_empty(bind_password)) {
        return text;
    }
    text += "default:encoded bindpw ";
    text += base64_encode(bind_password);
    text += '\n';
    return text;
}

void write_dbswitch_conf(std::FILE* stream, const char* directory_url, const char* base_dn,
                         const char* bind_dn, const char* bind_password) {
    if (stream == nullptr) {
        return;
    }
    std::string text = dbswitch_conf_text(directory_url, base_dn, bind_dn, bind_password);
    std::fwrite(text.data(), 1, text.size(), stream);
}

bool dbswitch_conf_holds_secret(const char* directory_url, const char* base_dn, const char* bind_dn,
                                const char* bind_password) {
    return names_a_directory(directory_url, base_dn) && !is_empty(bind_dn) &&
           !is_empty(bind_password);
}

int write_dbswitch_conf_file(const char* path, const char* directory_url, const char* base_dn,
                             const char* bind_dn, const char* bind_password, bool* opened) {
    // Cleared before any check, so a caller that gets EINVAL for a null path reads false.
    if (opened != nullptr) {
        *opened = false;
    }
    if (path == nullptr) {
        return EINVAL;
    }
    bool secret = dbswitch_conf_holds_secret(directory_url, base_dn, bind_dn, bind_password);
    FileReplacement file;
    // A failed begin returns with opened still false; a failed write returns before commit, so the
    // old file stays.
    if (int error = file.begin(path, secret ? owner_only_text() : ReplaceOptions{})) {
        return error;
    }
    if (opened != nullptr) {
        *opened = true;
    }
    int failure = file.write(dbswitch_conf_text(directory_url, base_dn, bind_dn, bind_password));
    return failure != 0 ? failure : file.commit();
}

}  // namespace carvel
