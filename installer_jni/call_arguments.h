// The string arguments of one native call, numbered from 1 in Java order as
// the installer's parameter tables number them.
#pragma once

#include <jni.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <vector>

#include "installer_jni/java_text.h"

namespace carvel::jni {

class CallArguments {
  public:
    CallArguments(JNIEnv* env, std::initializer_list<jstring> references)
        : env_(env), references_(references), texts_(references_.size()) {}

    bool is_null(int position) const { return references_.at(index(position)) == nullptr; }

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
    std::vector<jstring> references_;
    std::vector<std::optional<JavaText>> texts_;
};

}  // namespace carvel::jni
