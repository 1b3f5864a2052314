// installConfig.CreateAdmInstance: the administration server of a domain from
// the installer's 25 texts and a flag, created by create_admin_instance.
#include <com_quorvel_vrk_installer_core_installConfig.h>

#include "installer_jni/call_arguments.h"
#include "installer_jni/java_text.h"
#include "installer_jni/native_call.h"
#include "provisioning/admin_creation.h"
#include "provisioning/instance_paths.h"
#include "provisioning/instance_spec.h"
#include "support/catalog_scope.h"
#include "support/message_catalog.h"

namespace carvel::jni {
namespace {

constexpr const char* kOperation = "CreateAdminInstance";
// The installer compares these texts; unlike the server's, no trailing blank.
constexpr const char* kLocaleMissing =
    "CreateAdminInstance: Invalid Input Parameter: Default Locale null";
constexpr const char* kServerRootMissing =
    "CreateAdminInstance: Invalid Input Parameter: ServerRoot null";

constexpr int kDefaultLocale = 1;
constexpr int kServerRoot = 5;

// In the order the installer expects them reported. Argument 10 is tested
// although its value is never used; 13 to 17 may be null.
constexpr NullTest kNullTests[] = {
    {2, "ERR_ICU_LIB_NULL"},       {3, "ERR_WEB_SERVICES_NULL"},
    {4, "ERR_PERL_NULL"},          {6, "ERR_SERVER_NAME_NULL"},
    {7, "ERR_DOMAIN_NAME_NULL"},   {8, "ERR_DOMAIN_ROOT_NULL"},
    {9, "ERR_ADMIN_PORT_NULL"},    {11, "ERR_ADMIN_NAME_NULL"},
    {10, "ERR_ADMIN_USER_NULL"},   {12, "ERR_ADMIN_PASSWORD_NULL"},
    {18, "ERR_JMS_USER_NULL"},     {20, "ERR_JMS_PORT_NULL"},
    {19, "ERR_JMS_PASSWORD_NULL"}, {21, "ERR_BRK_BIN_NULL"},
    {22, "ERR_BRK_LIB_NULL"},      {23, "ERR_JAVA_HOME_NULL"},
    {24, "ERR_ORB_PORT_NULL"},     {25, "ERR_INSTALL_CONFIG_ROOT_NULL"},
};

using AdminArguments = CallArguments<25>;

jstring create_admin(JNIEnv* env, AdminArguments& args, jboolean admin_flag) {
    if (args.is_null(kDefaultLocale)) {
        return new_java_string(env, kLocaleMissing);
    }
    if (args.is_null(kServerRoot)) {
        return new_java_string(env, kServerRootMissing);
    }
    if (!args.take({kServerRoot})) {
        return nullptr;
    }
    const char* server_root = args.text(kServerRoot);
    CatalogScope catalog(installer_catalog, server_root, "installConfig");
    if (const NullTest* missing = args.first_null(kNullTests)) {
        const ErrorMessage message =
            format_message(installer_catalog, default_locale(), missing->key, {kOperation});
        return message_to_java(env, message);
    }
    // Argument 10 is not taken: nothing reads it. The optional 13 to 17 are
    // taken only when given (a null one stays null).
    if (!args.take(
            {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25})) {
        return nullptr;
    }

    InstanceSpec spec;
    // First group: the fields that apply_instance_defaults keeps.
    spec.admin_flag = static_cast<unsigned char>(admin_flag);
    spec.icu_lib = args.text(2);
    spec.default_locale = args.text(1);
    spec.webservices_lib = args.text(3);
    spec.perl_home = args.text(4);
    spec.domain_root = args.text(8);
    spec.server_name = args.text(6);
    spec.domain_name = args.text(7);
    apply_instance_defaults(server_root, spec.server_name, spec);
    spec.server_id = kAdminServerName;
    // Second group: after the defaults, which would overwrite them.
    spec.port = args.text(9);
    spec.admin_user = args.text(11);
    spec.admin_password = args.text(12);
    spec.jms_port = args.text(20);
    spec.doc_root = args.text(13);
    spec.jms_user = args.text(18);
    spec.jms_password = args.text(19);
    spec.brk_bin = args.text(21);
    spec.brk_lib = args.text(22);
    spec.directory_url = args.text(14);
    spec.directory_bind_dn = args.text(15);
    spec.directory_bind_password = args.text(16);
    spec.directory_base_dn = args.text(17);
    spec.java_home = args.text(23);
    spec.orb_port = args.text(24);
    spec.install_config_root = args.text(25);

    const ErrorMessage message = create_admin_instance(spec);
    return message_to_java(env, message);
}

}  // namespace
}  // namespace carvel::jni

extern "C" JNIEXPORT jstring JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_CreateAdmInstance(
    JNIEnv* env, jclass, jstring a1, jstring a2, jstring a3, jstring a4, jstring a5, jstring a6,
    jstring a7, jstring a8, jstring a9, jstring a10, jstring a11, jstring a12, jstring a13,
    jstring a14, jstring a15, jstring a16, jstring a17, jstring a18, jstring a19, jstring a20,
    jstring a21, jstring a22, jstring a23, jstring a24, jstring a25, jboolean admin_flag) {
    using namespace carvel::jni;
    AdminArguments args(env, {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12, a13,
                              a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, a25});
    return serialized_call<jstring>(env, nullptr,
                                    [&] { return create_admin(env, args, admin_flag); });
}
