// installConfig.CreateConfigStore, UninstallServerInstance, UninstallServers
// and ChownFile.
#include <com_quorvel_vrk_installer_core_installConfig.h>

#include "installer_jni/call_arguments.h"
#include "installer_jni/java_text.h"
#include "installer_jni/native_call.h"
#include "provisioning/instance_removal.h"
#include "support/catalog_scope.h"
#include "support/message_catalog.h"

namespace carvel::jni {
namespace {

// The installer knows this text from CreateAdmInstance and gets the same one.
constexpr const char* kServerRootMissing =
    "CreateAdminInstance: Invalid Input Parameter: ServerRoot null";
constexpr int kConfigRoot = 1;
constexpr int kServerRoot = 2;

jstring create_store(JNIEnv* env, CallArguments& args) {
    if (args.is_null(kServerRoot)) {
        return new_java_string(env, kServerRootMissing);
    }
    if (!args.take({kServerRoot})) {
        return nullptr;
    }
    const char* server_root = args.text(kServerRoot);
    CatalogScope catalog(installer_catalog, server_root, "installConfig");
    if (args.is_null(kConfigRoot)) {
        const ErrorMessage message = format_message(installer_catalog, default_locale(),
                                                    "ERR_CONFIG_ROOT_NULL", {"CreateConfigStore"});
        return message_to_java(env, message);
    }
    if (!args.take({kConfigRoot})) {
        return nullptr;
    }
    // The store's own failures are formatted from the provisioning slot, as
    // during a creation; no creation runs now, so the call keeps it open.
    CatalogScope provisioning(provisioning_catalog, server_root, "httpconf");
    const ErrorMessage message = create_config_store(args.text(kConfigRoot));
    return message_to_java(env, message);
}

jstring uninstall_instance(CallArguments& args) {
    // Both names are required; a null one removes nothing.
    if (args.is_null(1) || args.is_null(2) || !args.take({1, 2})) {
        return nullptr;
    }
    uninstall_server_instance(args.text(1), args.text(2));
    return nullptr;
}

}  // namespace
}  // namespace carvel::jni

extern "C" JNIEXPORT jstring JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_CreateConfigStore(JNIEnv* env, jclass,
                                                                    jstring config_root,
                                                                    jstring server_root) {
    using namespace carvel::jni;
    CallArguments args(env, {config_root, server_root});
    return serialized_call<jstring>(env, nullptr, [&] { return create_store(env, args); });
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_UninstallServerInstance(
    JNIEnv* env, jclass, jstring server_id, jstring holding_directory) {
    using namespace carvel::jni;
    CallArguments args(env, {server_id, holding_directory});
    return serialized_call<jstring>(env, nullptr, [&] { return uninstall_instance(args); });
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_UninstallServers(JNIEnv* env, jclass) {
    using namespace carvel::jni;
    return serialized_call<jstring>(env, nullptr, [] {
        carvel::uninstall_servers();
        return jstring{nullptr};
    });
}

extern "C" JNIEXPORT jstring JNICALL Java_com_quorvel_vrk_installer_core_installConfig_ChownFile(
    JNIEnv*, jclass, jstring, jstring, jstring) {
    // Ownership is the platform installer's business; nothing to do here.
    return nullptr;
}
