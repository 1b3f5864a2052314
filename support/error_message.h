// The error convention: an operation that can fail returns an ErrorMessage,
// empty on success, otherwise owning one UTF-8 text on the C heap.
#pragma once

#include <cstdlib>
#include <string_view>
#include <utility>

namespace carvel {

class ErrorMessage {
  public:
    ErrorMessage() = default;
    // Takes ownership of a text allocated with malloc (null means success).
    explicit ErrorMessage(char* text) : text_(text) {}
    // Copies a text onto the heap. Running out of memory here aborts: an empty
    // message would read as success.
    static ErrorMessage copy_of(std::string_view text);

    ErrorMessage(ErrorMessage&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    ErrorMessage& operator=(ErrorMessage&& other) noexcept {
        if (this != &other) {
            std::free(text_);
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    ErrorMessage(const ErrorMessage&) = delete;
    ErrorMessage& operator=(const ErrorMessage&) = delete;
    ~ErrorMessage() { std::free(text_); }

    // True when the operation failed.
    explicit operator bool() const { return text_ != nullptr; }
    const char* get() const { return text_; }
    std::string_view text() const { return text_ ? std::string_view(text_) : std::string_view(); }
    // Hands the heap text to the caller, who frees it with free().
    char* release() { return std::exchange(text_, nullptr); }

  private:
    char* text_ = nullptr;
};

}  // namespace carvel
