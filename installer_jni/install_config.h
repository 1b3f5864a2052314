// The class installConfig that the library exports for native callers of the
// installer's code: it carries a JNI environment and nothing else. No native
// method uses it.
#pragma once

#include <jni.h>

#include "support/export.h"

class CARVEL_EXPORT installConfig {
  public:
    explicit installConfig(JNIEnv* environment);
    installConfig& operator=(const installConfig& other);

    JNIEnv* env;
};
