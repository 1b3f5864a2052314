/*
 * Converts text between Java's UTF-16 and UTF-8 using ICU. JavaText copies an incoming Java string
 * to UTF-8 and gives the characters back to the virtual machine on both its normal and its
 * exception path; new_java_string and message_to_java send UTF-8 back as new Java strings. Any ICU
 * failure is thrown as std::bad_alloc, which serialized_call turns into a pending
 * OutOfMemoryError.
 */
#include "installer_jni/java_text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <new>

namespace carvel::jni {

namespace {

// U+FFFD, used both for embedded NULs and for invalid sequences.
constexpr UChar32 kReplacement = 0xFFFD;

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
    std::u16string units(text);
    // Done before converting, so an explicit-length conversion cannot copy a NUL into the output.
    std::replace(units.begin(), units.end(), u'\0', static_cast<char16_t>(kReplacement));
    std::string out;
    if (units.empty()) {
        return out;
    }
    // Every UTF-16 unit gives at most three bytes (a pair gives four for two).
    out.resize(3 * units.size());
    // Example: u"a€" is 2 units, so 6 bytes are reserved and length comes back as 4.
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(),
                       static_cast<int32_t>(units.size()), kReplacement, nullptr, &status);
    // Every ICU failure, overflow included, is reported as bad_alloc.
    if (U_FAILURE(status)) {
        throw std::bad_alloc();
    }
    out.resize(static_cast<size_t>(length));
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    if (text.empty()) {
        return out;
    }
    // Never more UTF-16 units than UTF-8 bytes.
    out.resize(text.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
    if (U_FAILURE(status)) {
        throw std::bad_alloc();
    }
    out.resize(static_cast<size_t>(length));
    return out;
}

// A null reference makes no JNI call; c_str then returns null.
JavaText::JavaText(JNIEnv* env, jstring string) {
    if (string == nullptr) {
        null_ = true;
        return;
    }
    const jsize length = env->GetStringLength(string);
    const jchar* chars = env->GetStringChars(string, nullptr);
    if (chars == nullptr || env->ExceptionCheck()) {
        failed_ = true;
        return;
    }
    // Releasing before rethrowing keeps the characters from staying pinned or copied in the
    // virtual machine.
    try {
        text_ = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(chars),
                                                  static_cast<size_t>(length)));
    } catch (...) {
        env->ReleaseStringChars(string, chars);
        throw;
    }
    env->ReleaseStringChars(string, chars);
}

jstring new_java_string(JNIEnv* env, std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    jstring result = env->NewString(reinterpret_cast<const jchar*>(units.data()),
                                    static_cast<jsize>(units.size()));
    if (result == nullptr || env->ExceptionCheck()) {
        return nullptr;
    }
    return result;
}

jstring message_to_java(JNIEnv* env, const ErrorMessage& message) {
    // An empty message means success, which Java sees as null.
    if (!message) {
        return nullptr;
    }
    return new_java_string(env, message.text());
}

}  // namespace carvel::jni
