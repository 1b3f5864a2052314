// Template expansion with token names, values and template text from the
// input. The input is "NAME=VALUE" lines (a line without '=' registers a name
// with no value) up to the first empty line, then the template. The target
// must equal a plain model of the substitution, and the 101st token must be
// refused.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/template_processor.h"

namespace {

using Tokens = std::vector<std::pair<std::string, std::optional<std::string>>>;

constexpr std::string_view kDelimiter = "%%%";

const std::optional<std::string>* find(const Tokens& tokens, std::string_view name) {
    for (const auto& [token, value] : tokens) {
        if (token == name) {
            return &value;
        }
    }
    return nullptr;
}

// One line: the first D, the next D after it, the name between; a name that
// is empty, unknown or without value stays as written.
std::string substitute(std::string_view rest, const Tokens& tokens) {
    std::string out;
    while (!rest.empty()) {
        size_t open = rest.find(kDelimiter);
        if (open == std::string_view::npos || rest.size() - open < 7) {
            break;
        }
        size_t close = rest.find(kDelimiter, open + 3);
        if (close == std::string_view::npos) {
            break;
        }
        std::string_view name = rest.substr(open + 3, close - open - 3);
        const std::optional<std::string>* value = name.empty() ? nullptr : find(tokens, name);
        if (value == nullptr || !*value) {
            out += rest.substr(0, close + 3);
        } else {
            out += rest.substr(0, open);
            out += **value;
        }
        rest.remove_prefix(close + 3);
    }
    out += rest;
    return out;
}

std::string model(std::string_view text, const Tokens& tokens) {
    std::string out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t length = end == std::string_view::npos ? text.size() : end + 1;
        out += substitute(text.substr(0, length), tokens);
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Tokens tokens;
    while (!input.empty()) {
        size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.empty()) {
            break;
        }
        // Names and values reach the processor as C strings: up to a NUL.
        line = line.substr(0, line.find('\0'));
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            tokens.emplace_back(std::string(line), std::nullopt);
        } else {
            tokens.emplace_back(std::string(line.substr(0, equals)),
                                std::string(line.substr(equals + 1)));
        }
    }
    // The template is expanded from memory through the processor's own line
    // reading, which its file and stream forms read through; the files
    // around it are the unit tests' part.
    carvel::TemplateProcessor processor("template", "target");
    size_t registered = 0;
    for (const auto& [name, value] : tokens) {
        try {
            processor.add_token(name.c_str(), value ? value->c_str() : nullptr);
            ++registered;
        } catch (const carvel::TemplateError&) {
            if (registered != carvel::TemplateProcessor::kMaxTokens) {
                std::abort();  // refused before the limit
            }
        }
    }
    if (registered > carvel::TemplateProcessor::kMaxTokens) {
        std::abort();
    }
    tokens.resize(registered);
    std::string expanded;
    processor.expand_text(input, expanded);
    if (expanded != model(input, tokens)) {
        std::fprintf(stderr, "the expanded target differs from the model\n");
        std::abort();
    }
    return 0;
}
