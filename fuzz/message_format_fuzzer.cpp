// Message formatting with hostile arguments: any bytes (invalid UTF-8, '{',
// quotes, very long texts), any count, any locale, and keys the bundle lacks.
// The result is always valid UTF-8 and never empty. For a key of the bundle
// it is exactly the bundle's own text, read here through ICU, with each
// "{i}" that has an argument replaced by it (arguments are not read again),
// each "{i,select,...}" by the case its argument names, and a placeholder
// without argument left as "{i}".
#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/message_catalog.h"

namespace {

const char* server_root() {
    const char* root = std::getenv("CARVEL_FUZZ_SERVER_ROOT");
    return root != nullptr ? root : CARVEL_SAMPLE_INSTALL_DIR;
}

carvel::MessageCatalog catalog_for(const std::string& bundle, const std::string& locale) {
    // Opened once per bundle and locale, closed when the process ends.
    static struct OpenCatalogs : std::map<std::string, carvel::MessageCatalog> {
        ~OpenCatalogs() {
            for (auto& [name, catalog] : *this) {
                carvel::close_catalog(catalog);
            }
        }
    } open;
    auto [it, added] = open.emplace(bundle + "@" + locale, nullptr);
    if (added) {
        it->second = carvel::open_catalog(server_root(), bundle.c_str(), locale.c_str());
        if (it->second == nullptr) {
            std::fprintf(stderr, "no bundle %s under %s\n", bundle.c_str(), server_root());
            std::abort();
        }
    }
    return it->second;
}

// Every key of the bundle, read from its root locale.
const std::vector<std::string>& bundle_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        carvel::MessageCatalog catalog = catalog_for("httpconf", "root");
        ures_resetIterator(catalog);
        while (ures_hasNext(catalog)) {
            UErrorCode status = U_ZERO_ERROR;
            UResourceBundle* item = ures_getNextResource(catalog, nullptr, &status);
            if (U_SUCCESS(status) && ures_getKey(item) != nullptr) {
                out.emplace_back(ures_getKey(item));
            }
            ures_close(item);
        }
        if (out.empty()) {
            std::abort();
        }
        return out;
    }();
    return keys;
}

bool valid_utf8(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.c_str(), static_cast<int32_t>(text.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
           U_SUCCESS(status);
}

// format_message takes its arguments as a braced list: one call per count.
carvel::ErrorMessage format_with(carvel::MessageCatalog catalog, const std::string& locale,
                                 const std::string& key, const std::vector<std::string>& a) {
    auto f = [&](std::initializer_list<const char*> list) {
        return carvel::format_message(catalog, locale.c_str(), key.c_str(), list);
    };
    auto c = [&](size_t i) { return a[i].c_str(); };
    switch (a.size()) {
        case 0:
            return f({});
        case 1:
            return f({c(0)});
        case 2:
            return f({c(0), c(1)});
        case 3:
            return f({c(0), c(1), c(2)});
        case 4:
            return f({c(0), c(1), c(2), c(3)});
        case 5:
            return f({c(0), c(1), c(2), c(3), c(4)});
        case 6:
            return f({c(0), c(1), c(2), c(3), c(4), c(5)});
        default:
            return f({c(0), c(1), c(2), c(3), c(4), c(5), c(6)});
    }
}

// The key's text as the bundle holds it, straight from ICU.
std::string bundle_text(carvel::MessageCatalog catalog, const std::string& key) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const UChar* text = ures_getStringByKey(catalog, key.c_str(), &length, &status);
    if (U_FAILURE(status)) {
        std::abort();  // the key was taken from the bundle
    }
    std::string out(static_cast<size_t>(length) * 3, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
    if (U_FAILURE(status)) {
        std::abort();
    }
    out.resize(static_cast<size_t>(written));
    return out;
}

// The index of the '}' that closes the '{' at `open`, or npos.
size_t closing_brace(const std::string& text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// The cases of "k1 {text} k2 {text} other {text}", by key.
std::map<std::string, std::string> select_cases(const std::string& body) {
    std::map<std::string, std::string> cases;
    size_t i = 0;
    while (i < body.size()) {
        while (i < body.size() && body[i] == ' ') {
            ++i;
        }
        const size_t key_end = body.find_first_of(" {", i);
        const size_t open = body.find('{', i);
        const size_t close = open == std::string::npos ? open : closing_brace(body, open);
        if (key_end == std::string::npos || close == std::string::npos) {
            break;
        }
        cases[body.substr(i, key_end - i)] = body.substr(open + 1, close - open - 1);
        i = close + 1;
    }
    return cases;
}

// One pass over the text: "{d}" with an argument d becomes the argument;
// "{d,select,...}" becomes the case named by argument d (else "other"),
// itself expanded. Without argument d either stays "{d}".
std::string substituted(const std::string& pattern, const std::vector<std::string>& args) {
    static const std::string kSelect = ",select,";
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const size_t close = pattern[i] == '{' ? closing_brace(pattern, i) : std::string::npos;
        if (close == std::string::npos || i + 1 >= pattern.size() || pattern[i + 1] < '0' ||
            pattern[i + 1] > '9') {
            out += pattern[i];
            continue;
        }
        const size_t n = static_cast<size_t>(pattern[i + 1] - '0');
        const std::string inner = pattern.substr(i + 1, close - i - 1);
        if (inner.size() == 1 && n < args.size()) {
            out += args[n];
        } else if (inner.compare(1, kSelect.size(), kSelect) == 0 && n < args.size()) {
            std::map<std::string, std::string> cases =
                select_cases(inner.substr(1 + kSelect.size()));
            out += substituted(cases.count(args[n]) ? cases[args[n]] : cases["other"], args);
        } else if (inner.compare(1, kSelect.size(), kSelect) == 0 || inner.size() == 1) {
            out += "{" + std::to_string(n) + "}";
        } else {
            out += pattern[i];
            continue;
        }
        i = close;
    }
    return out;
}

void require(bool holds, const char* what, const std::string& result) {
    if (!holds) {
        std::fprintf(stderr, "%s: \"%s\"\n", what, result.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kLocales[] = {"root", "en_US", "de", "de_CH", "fr_FR", "", "x"};
    carvel::fuzzing::FuzzInput input(data, size);
    const std::string bundle = input.byte() & 1 ? "installConfig" : "httpconf";
    const std::string locale = kLocales[input.byte() % std::size(kLocales)];
    const uint8_t key_choice = input.byte();
    const size_t count = input.byte() % 8;
    const bool known_key = key_choice < 0xf0;
    const std::string key =
        known_key ? bundle_keys()[key_choice % bundle_keys().size()] : input.text();
    std::vector<std::string> args(count);
    for (std::string& arg : args) {
        arg = input.text();
    }
    carvel::MessageCatalog catalog = catalog_for(bundle, locale);
    const carvel::ErrorMessage message = format_with(catalog, locale, key, args);
    require(static_cast<bool>(message), "no message", "");
    const std::string result(message.text());
    // A key is a literal of the code, so only its own bytes may spoil the text.
    require(!result.empty() && (valid_utf8(result) || !valid_utf8(key)), "empty or not UTF-8",
            result);
    if (count > carvel::kMaxMessageArguments) {
        require(result == "Error: Too many arguments to format", "too many arguments", result);
        return 0;
    }
    if (!known_key) {
        return 0;  // a key the bundle may lack: a fallback text, checked above
    }
    const std::string pattern = bundle_text(catalog, key);
    bool arguments_valid = true;
    for (const std::string& arg : args) {
        arguments_valid = arguments_valid && valid_utf8(arg);
    }
    if (arguments_valid) {
        require(result == substituted(pattern, args), "differs from the bundle's text", result);
        return 0;
    }
    // An argument that is no UTF-8 reaches the text repaired: every valid
    // argument still appears, and so does every placeholder without one.
    for (size_t i = 0; i < carvel::kMaxMessageArguments; ++i) {
        const std::string placeholder = "{" + std::to_string(i) + "}";
        if (pattern.find(placeholder) == std::string::npos) {
            continue;
        }
        if (i >= count) {
            require(result.find(placeholder) != std::string::npos, "placeholder lost", result);
        } else if (valid_utf8(args[i])) {
            require(result.find(args[i]) != std::string::npos, "argument lost", result);
        }
    }
    return 0;
}
