// Template expansion: copies a template file into a target file line by line,
// replacing every registered token written as %%%NAME%%% by its value. The
// target is replaced whole once the expansion is complete (FileReplacement).
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/file_utils.h"

namespace carvel {

// The one failure that is thrown rather than returned: it carries the text of
// the message (formatted from provisioning_catalog) for the caller to wrap.
class TemplateError : public std::runtime_error {
  public:
    explicit TemplateError(const std::string& text) : std::runtime_error(text) {}
    const char* text() const noexcept { return what(); }
};

inline constexpr std::string_view kTokenDelimiter = "%%%";

// The paths are borrowed and must stay valid until expand() has returned.
// Token names and values are copied when they are added, so a caller may
// register a value built in a temporary string or change its own text later:
// what was added is what expand() writes. Destruction closes the template; a
// target whose expansion failed keeps what it held before.
class TemplateProcessor {
  public:
    static constexpr int kMaxTokens = 100;

    // Nothing is opened or tested here; null paths are reported by expand().
    // An owner-only target (it holds a password) is readable by its owner alone.
    TemplateProcessor(const char* template_path, const char* target_path, bool owner_only = false);
    ~TemplateProcessor();
    TemplateProcessor(const TemplateProcessor&) = delete;
    TemplateProcessor& operator=(const TemplateProcessor&) = delete;

    // Registers a copy of the token (a null value leaves it unreplaced) and
    // returns the new count. Throws ERR_TOKEN_LIMIT_EXCEEDED, then ERR_TOKEN_NAME_NULL.
    int add_token(const char* name, const char* value);

    // Opens the template, starts the new target and puts the expanded text in
    // place. Throws ERR_TEMPLATE_FILE_NAME_NULL, ERR_TARGET_FILE_NAME_NULL,
    // ERR_OPEN_TEMPLATE_FILE, ERR_OPEN_TARGET_FILE, and ERR_FILE_OPEN_READ or
    // ERR_FILE_WRITE when reading the template or writing the target fails.
    void expand();

    // The expanded text of a template read from the stream, which stays the
    // caller's; no file is opened or written. False when reading fails.
    bool expand_stream(std::FILE* template_stream, std::string& expanded);
    // The expanded text of a template held in memory; nothing is opened.
    void expand_text(std::string_view template_text, std::string& expanded);
    // Abandons an unfinished target and closes the template; the target is
    // then either complete or as it was before.
    void close();

  private:
    struct Token {
        std::string name;
        std::optional<std::string> value;  // none: left unreplaced
    };

    [[noreturn]] void fail(const char* key, std::initializer_list<const char*> arguments = {});
    void open_streams();
    void read_lines(std::FILE* stream);
    void expand_lines(std::string_view text);
    void substitute_line(std::string_view rest);
    const Token* find_token(std::string_view name) const;
    void write(const char* data, size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }

    const char* template_path_;
    const char* target_path_;
    bool owner_only_ = false;
    std::array<Token, kMaxTokens> tokens_{};
    int token_count_ = 0;
    std::FILE* template_stream_ = nullptr;
    FileReplacement target_;
    // The expanded text, put in place whole at the end.
    std::string output_;
    // The template's text as read from its stream.
    std::string template_text_;
};

}  // namespace carvel
