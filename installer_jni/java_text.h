// Text crossing the JNI boundary. Java strings arrive as UTF-16 and become
// standard UTF-8 (a character beyond the BMP is one 4-byte sequence, not two
// surrogate halves); messages go back to Java through UTF-16 the same way.
#pragma once

#include <jni.h>

#include <string>
#include <string_view>

#include "support/error_message.h"

namespace carvel::jni {

// UTF-16 to UTF-8. A lone surrogate and an embedded NUL both become U+FFFD:
// the text must stay one C string, and a NUL must not cut a path short.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// The UTF-8 copy of a Java string, taken with GetStringChars and given back
// with ReleaseStringChars before the constructor returns: the copy is all the
// native call needs.
class JavaText {
  public:
    JavaText(JNIEnv* env, jstring string);

    // The reference was null.
    bool is_null() const { return null_; }
    // The virtual machine could not hand out the characters; its exception is
    // pending.
    bool failed() const { return failed_; }
    // The text, or null for a null reference.
    const char* c_str() const { return null_ || failed_ ? nullptr : text_.c_str(); }

  private:
    std::string text_;
    bool null_ = false;
    bool failed_ = false;
};

// A new Java string of a UTF-8 text; null when the virtual machine cannot make
// it (its exception, usually OutOfMemoryError, is then pending).
jstring new_java_string(JNIEnv* env, std::string_view text);

// The result of a native call that can fail: null for success, else the
// message as a Java string. The message stays with the caller, who frees it.
jstring message_to_java(JNIEnv* env, const ErrorMessage& message);

}  // namespace carvel::jni
