// installConfig.CreateSvrInstance: a server instance from the installer's 21
// texts, created by create_server_instance.
#include <com_quorvel_vrk_installer_core_installConfig.h>

#include "installer_jni/call_arguments.h"
#include "installer_jni/java_text.h"
#include "installer_jni/native_call.h"
#include "provisioning/instance_spec.h"
#include "provisioning/server_creation.h"
#include "support/catalog_scope.h"
#include "support/message_catalog.h"

namespace carvel::jni {
namespace {

// The single argument of every catalogue message formatted here.
constexpr const char* kOperation = "CreateServerInstance";
// The installer compares these texts; the first one ends with a blank.
constexpr const char* kLocaleMissing =
    "CreateServerInstance: Invalid Input Parameter: Default Locale null ";
constexpr const char* kServerRootMissing =
    "CreateServerInstance: Invalid Input Parameter: ServerRoot null";

// Positions count from 1, as CallArguments numbers them.
constexpr int kDefaultLocale = 1;
constexpr int kServerRoot = 7;

// In the order the installer expects them reported.
constexpr NullTest kNullTests[] = {
    {2, "ERR_ICU_LIB_NULL"},      {3, "ERR_WEB_SERVICES_NULL"},
    {4, "ERR_PERL_NULL"},         {5, "ERR_SERVER_ID_NULL"},
    {6, "ERR_PORT_NULL"},         {10, "ERR_HOST_NAME_NULL"},
    {11, "ERR_DOMAIN_NAME_NULL"}, {19, "ERR_JAVA_HOME_NULL"},
    {8, "ERR_DOMAIN_ROOT_NULL"},  {12, "ERR_MAIL_HOST_NAME_NULL"},
    {13, "ERR_DOC_ROOT_NULL"},    {15, "ERR_JMS_USER_NULL"},
    {14, "ERR_JMS_PORT_NULL"},    {16, "ERR_JMS_PASSWORD_NULL"},
    {17, "ERR_BRK_BIN_NULL"},     {18, "ERR_BRK_LIB_NULL"},
    {20, "ERR_ORB_PORT_NULL"},    {21, "ERR_INSTALL_CONFIG_ROOT_NULL"},
};

using ServerArguments = CallArguments<21>;

// Tests the locale and server root with literal texts, opens the catalogue, then runs the
// catalogue tests before taking any other argument. The result is null on success or when the
// virtual machine failed to hand out a text, its exception then pending.
jstring create_server(JNIEnv* env, ServerArguments& args) {
    if (args.is_null(kDefaultLocale)) {
        return new_java_string(env, kLocaleMissing);
    }
    if (args.is_null(kServerRoot)) {
        return new_java_string(env, kServerRootMissing);
    }
    // Only the root is taken so far; the catalogue needs its text.
    if (!args.take({kServerRoot})) {
        return nullptr;
    }
    const char* server_root = args.text(kServerRoot);
    // Opened before the null tests because their keys are formatted from this catalogue; it stays
    // open until the function returns.
    CatalogScope catalog(installer_catalog, server_root, "installConfig");
    if (const NullTest* missing = args.first_null(kNullTests)) {
        const ErrorMessage message =
            format_message(installer_catalog, default_locale(), missing->key, {kOperation});
        return message_to_java(env, message);
    }
    // Argument 9 is accepted and never read.
    if (!args.take({1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})) {
        // A failed take leaves the virtual machine's exception pending and returns null.
        return nullptr;
    }

    // Made fresh on each call; its text pointers point into args.
    InstanceSpec spec;
    // First group: the fields that apply_instance_defaults keeps.
    spec.icu_lib = args.text(2);
    spec.default_locale = args.text(1);
    spec.webservices_lib = args.text(3);
    spec.domain_root = args.text(8);
    spec.server_name = args.text(10);
    spec.domain_name = args.text(11);
    // The defaults receive the server root and argument 10 as the server name.
    apply_instance_defaults(server_root, spec.server_name, spec);
    // Set after the defaults so they cannot change it.
    spec.create_server_flag = 1;
    // Second group: after the defaults, which would overwrite them.
    spec.perl_home = args.text(4);
    spec.server_id = args.text(5);
    spec.port = args.text(6);
    spec.jms_port = args.text(14);
    spec.doc_root = args.text(13);
    spec.jms_user = args.text(15);
    spec.jms_password = args.text(16);
    spec.mail_host = args.text(12);
    spec.brk_bin = args.text(17);
    spec.brk_lib = args.text(18);
    spec.java_home = args.text(19);
    spec.orb_port = args.text(20);
    spec.install_config_root = args.text(21);

    // An empty message comes back to Java as null.
    const ErrorMessage message = create_server_instance(spec);
    return message_to_java(env, message);
}

}  // namespace
}  // namespace carvel::jni

// Runs create_server under the process-wide lock; a C++ exception becomes a pending Java exception
// and a null result.
extern "C" JNIEXPORT jstring JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_CreateSvrInstance(
    JNIEnv* env, jclass, jstring a1, jstring a2, jstring a3, jstring a4, jstring a5, jstring a6,
    jstring a7, jstring a8, jstring a9, jstring a10, jstring a11, jstring a12, jstring a13,
    jstring a14, jstring a15, jstring a16, jstring a17, jstring a18, jstring a19, jstring a20,
    jstring a21) {
    using namespace carvel::jni;
    ServerArguments args(env, {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11,
                               a12, a13, a14, a15, a16, a17, a18, a19, a20, a21});
    return serialized_call<jstring>(env, nullptr, [&] { return create_server(env, args); });
}
