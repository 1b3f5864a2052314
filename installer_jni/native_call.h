// What every native method of installConfig shares: one process-wide lock, so
// that calls from several Java threads run one after another (the catalogue
// slots and the platform state are process-wide), and a guard that keeps C++
// exceptions from crossing into the virtual machine.
#pragma once

#include <jni.h>

#include <exception>
#include <mutex>
#include <new>

namespace carvel::jni {

std::mutex& native_call_mutex();

// Raises the Java exception that stands for a C++ exception escaping a call:
// OutOfMemoryError for std::bad_alloc, Error otherwise.
void raise_java_error(JNIEnv* env, const std::exception* cause);

// Runs `body` under the process-wide lock. Should it throw, a Java exception
// is left pending and `failure` is returned.
template <typename Result, typename Body>
Result serialized_call(JNIEnv* env, Result failure, Body body) {
    try {
        std::lock_guard<std::mutex> lock(native_call_mutex());
        return body();
    } catch (const std::exception& error) {
        raise_java_error(env, &error);
    } catch (...) {
        raise_java_error(env, nullptr);
    }
    return failure;
}

}  // namespace carvel::jni
