// The string arguments of one native call, numbered from 1 in Java order as
// the installer's parameter tables number them, with their null tests.
#pragma once

#include <jni.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>

#include "installer_jni/java_text.h"

namespace carvel::jni {

// A required argument and the message key that reports it missing.
struct NullTest {
    int position;
    const char* key;
};

template <std::size_t Count>
class CallArguments {
  public:
    CallArguments(JNIEnv* env, const std::array<jstring, Count>& references)
        : env_(env), references_(references) {}

    bool is_null(int position) const { return references_.at(index(position)) == nullptr; }

    // The first test, in the given order, whose argument is null.
    const NullTest* first_null(std::span<const NullTest> tests) const {
        for (const NullTest& test : tests) {
            if (is_null(test.position)) {
                return &test;
            }
        }
        return nullptr;
    }

    // Takes the UTF-8 texts of the arguments at `positions`, each once. False
    // when the virtual machine failed to hand one out (its exception pending).
    bool take(std::initializer_list<int> positions) {
        for (int position : positions) {
            std::optional<JavaText>& slot = texts_.at(index(position));
            if (!slot) {
                slot.emplace(env_, references_.at(index(position)));
            }
            if (slot->failed()) {
                return false;
            }
        }
        return true;
    }

    // The text taken for `position`; null for a null argument or one not taken.
    const char* text(int position) const {
        const std::optional<JavaText>& slot = texts_.at(index(position));
        return slot ? slot->c_str() : nullptr;
    }

  private:
    static std::size_t index(int position) { return static_cast<std::size_t>(position - 1); }

    JNIEnv* env_;
    std::array<jstring, Count> references_;
    std::array<std::optional<JavaText>, Count> texts_;
};

}  // namespace carvel::jni
