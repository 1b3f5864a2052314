#include "support/template_processor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/message_catalog.h"
#include "support/text_line.h"

namespace carvel {

namespace {

// Two delimiters around a one-character name: anything shorter holds no token.
constexpr size_t kShortestToken = 2 * kTokenDelimiter.size() + 1;

// The platform refuses to open a directory as a template; so do we.
std::FILE* open_template(const char* path) {
    std::FILE* stream = std::fopen(path, "r");
    struct stat info {};
    if (stream != nullptr && fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

}  // namespace

TemplateProcessor::TemplateProcessor(const char* template_path, const char* target_path,
                                     bool owner_only)
    : template_path_(template_path), target_path_(target_path), owner_only_(owner_only) {}

TemplateProcessor::~TemplateProcessor() {
    close();
}

void TemplateProcessor::close() {
    target_.abort();
    if (template_stream_ != nullptr) {
        std::fclose(template_stream_);
        template_stream_ = nullptr;
    }
}

void TemplateProcessor::fail(const char* key, std::initializer_list<const char*> arguments) {
    ErrorMessage message = provisioning_error(key, arguments);
    throw TemplateError(std::string(message.text()));
}

int TemplateProcessor::add_token(const char* name, const char* value) {
    if (token_count_ >= kMaxTokens) {
        fail("ERR_TOKEN_LIMIT_EXCEEDED", {std::to_string(kMaxTokens).c_str()});
    }
    if (name == nullptr) {
        fail("ERR_TOKEN_NAME_NULL");
    }
    Token& token = tokens_[static_cast<size_t>(token_count_)];
    token.name = name;
    token.value = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    return ++token_count_;
}

void TemplateProcessor::open_streams() {
    if (template_path_ == nullptr) {
        fail("ERR_TEMPLATE_FILE_NAME_NULL");
    }
    if (target_path_ == nullptr) {
        fail("ERR_TARGET_FILE_NAME_NULL");
    }
    close();  // a second expand starts afresh
    template_stream_ = open_template(template_path_);
    if (template_stream_ == nullptr) {
        fail("ERR_OPEN_TEMPLATE_FILE", {template_path_});
    }
    if (target_.begin(target_path_, owner_only_ ? owner_only_text() : ReplaceOptions{}) != 0) {
        fail("ERR_OPEN_TARGET_FILE", {target_path_});
    }
}

void TemplateProcessor::expand() {
    open_streams();
    read_lines(template_stream_);
    int read_error = std::ferror(template_stream_) ? (errno != 0 ? errno : EIO) : 0;
    if (read_error != 0) {
        fail("ERR_FILE_OPEN_READ", {template_path_, std::strerror(read_error)});
    }
    int write_error = target_.write(output_);
    if (write_error == 0) {
        write_error = target_.commit();
    }
    if (write_error != 0) {
        fail("ERR_FILE_WRITE", {target_path_, std::strerror(write_error)});
    }
}

// The template is read whole, then expanded line by line (see expand_text).
void TemplateProcessor::read_lines(std::FILE* stream) {
    template_text_.clear();
    read_whole_stream(stream, template_text_);  // the caller tests std::ferror
    expand_lines(template_text_);
}

// Whole lines of any length, so a token is never cut in two; the length also
// carries NUL bytes through unchanged.
void TemplateProcessor::expand_lines(std::string_view text) {
    output_.clear();
    while (auto line = take_text_line(text)) {
        substitute_line(*line);
    }
}

bool TemplateProcessor::expand_stream(std::FILE* template_stream, std::string& expanded) {
    read_lines(template_stream);
    expanded.swap(output_);
    output_.clear();
    return std::ferror(template_stream) == 0;
}

void TemplateProcessor::expand_text(std::string_view template_text, std::string& expanded) {
    expand_lines(template_text);
    expanded.swap(output_);
    output_.clear();
}

// Left to right, once: a replaced value is never scanned again, and the
// delimiter that closes one token never opens the next.
void TemplateProcessor::substitute_line(std::string_view rest) {
    constexpr size_t delimiter_size = kTokenDelimiter.size();
    while (!rest.empty()) {
        size_t open = rest.find(kTokenDelimiter);
        if (open == std::string_view::npos || rest.size() - open < kShortestToken) {
            write(rest);
            return;
        }
        size_t name_start = open + delimiter_size;
        size_t close = rest.find(kTokenDelimiter, name_start);
        if (close == std::string_view::npos) {
            write(rest);
            return;
        }
        size_t after = close + delimiter_size;
        const Token* token = find_token(rest.substr(name_start, close - name_start));
        if (token == nullptr || !token->value) {
            write(rest.substr(0, after));
        } else {
            write(rest.substr(0, open));
            write(*token->value);
        }
        rest.remove_prefix(after);
    }
}

// The first token registered under the name; none for an empty name.
const TemplateProcessor::Token* TemplateProcessor::find_token(std::string_view name) const {
    if (name.empty()) {
        return nullptr;
    }
    for (int index = 0; index < token_count_; ++index) {
        if (tokens_[static_cast<size_t>(index)].name == name) {
            return &tokens_[static_cast<size_t>(index)];
        }
    }
    return nullptr;
}

void TemplateProcessor::write(const char* data, size_t size) {
    output_.append(data, size);
}

}  // namespace carvel
