// Defined here, not inline, so that the library carries the symbols it exports.
#include "installer_jni/install_config.h"

installConfig::installConfig(JNIEnv* environment) : env(environment) {}

installConfig& installConfig::operator=(const installConfig& other) {
    env = other.env;
    return *this;
}
