#include "installer_jni/native_call.h"

namespace carvel::jni {

std::mutex& native_call_mutex() {
    static std::mutex mutex;
    return mutex;
}

void raise_java_error(JNIEnv* env, const std::exception* cause) {
    if (env->ExceptionCheck()) {
        return;  // the virtual machine's own exception says more
    }
    const bool out_of_memory = dynamic_cast<const std::bad_alloc*>(cause) != nullptr;
    jclass type = env->FindClass(out_of_memory ? "java/lang/OutOfMemoryError" : "java/lang/Error");
    if (type == nullptr) {
        return;  // FindClass left its own exception pending
    }
    env->ThrowNew(type, cause != nullptr ? cause->what() : "unexpected failure in libcarvel");
    env->DeleteLocalRef(type);
}

}  // namespace carvel::jni
