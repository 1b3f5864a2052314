// installConfig.SNMPInstall and SNMPUninstall: the SNMP sub-agent
// registration, its integer result passed on unchanged.
#include <com_quorvel_vrk_installer_core_installConfig.h>

#include "installer_jni/call_arguments.h"
#include "installer_jni/native_call.h"
#include "winplatform/snmp_registration.h"

namespace {

constexpr jint kFailure = 1;

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_com_quorvel_vrk_installer_core_installConfig_SNMPInstall(
    JNIEnv* env, jclass, jstring server_root) {
    using namespace carvel::jni;
    CallArguments args(env, {server_root});
    return serialized_call<jint>(env, kFailure, [&] {
        // Without a server root there is no library to register.
        if (args.is_null(1) || !args.take({1})) {
            return kFailure;
        }
        return static_cast<jint>(carvel::snmp_install(args.text(1)));
    });
}

extern "C" JNIEXPORT jint JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_SNMPUninstall(JNIEnv* env, jclass) {
    using namespace carvel::jni;
    return serialized_call<jint>(env, kFailure,
                                 [] { return static_cast<jint>(carvel::snmp_uninstall()); });
}
