// installConfig.CreateSvrInstance and CreateAdmInstance: one frame for both,
// told apart by a small description. Which argument fills which field, and
// its null test, come from the instance record's field table.
#include <com_quorvel_vrk_installer_core_installConfig.h>

#include <algorithm>
#include <vector>

#include "installer_jni/call_arguments.h"
#include "installer_jni/java_text.h"
#include "installer_jni/native_call.h"
#include "provisioning/admin_creation.h"
#include "provisioning/instance_fields.h"
#include "provisioning/instance_paths.h"
#include "provisioning/server_creation.h"
#include "support/catalog_scope.h"
#include "support/message_catalog.h"

namespace carvel::jni {
namespace {

// Describes one of the two natives; create_instance reads only these members, so the two natives
// differ only in their messages, their column of the field table, one extra null test and their
// last step.
struct CreationNative {
    const char* operation;  // the argument of its catalogue messages
    // The installer compares these texts; they are sent before the catalogue
    // is open.
    const char* locale_missing;
    // Returned as it stands, before the catalogue opens; the locale test runs first, so a call
    // with both arguments null gets the locale text.
    const char* server_root_missing;
    // Picks this native's NativeArgument in each row of kInstanceFields: a position of 0 means the
    // native fills no field from that row, and a null key means the row adds no catalogue test.
    NativeArgument InstanceField::*argument;  // its column of the field table
    // Joins the catalogue tests only when its key is not null; the server native's empty value
    // adds nothing.
    NativeArgument unread;                    // tested, although no field takes it
    // Gives the filled record what the native itself sets, then creates.
    ErrorMessage (*create)(InstanceSpec& spec);
};

constexpr CreationNative kServerNative = {
    .operation = "CreateServerInstance",
    // Ends with a blank, unlike the administration server's.
    .locale_missing = "CreateServerInstance: Invalid Input Parameter: Default Locale null ",
    .server_root_missing = "CreateServerInstance: Invalid Input Parameter: ServerRoot null",
    .argument = &InstanceField::server_native,
    .unread = {},  // argument 9 is accepted and never read
    .create =
        [](InstanceSpec& spec) {
            // Set inside create, which create_instance runs after fill_instance, so nothing done
            // while filling can change it.
            spec.create_server_flag = 1;
            return create_server_instance(spec);
        },
};

// Its unread entry tests an argument that no row of the field table fills.
constexpr CreationNative kAdminNative = {
    .operation = "CreateAdminInstance",
    .locale_missing = "CreateAdminInstance: Invalid Input Parameter: Default Locale null",
    .server_root_missing = "CreateAdminInstance: Invalid Input Parameter: ServerRoot null",
    .argument = &InstanceField::admin_native,
    .unread = {10, 11, "ERR_ADMIN_USER_NULL"},  // the administration user
    .create =
        [](InstanceSpec& spec) {
            // Replaces whatever argument filled server_id; create_admin_instance sets the same
            // value again.
            spec.server_id = kAdminServerName;
            return create_admin_instance(spec);
        },
};

// Finds the field-table row of an InstanceSpec member and returns this native's argument position
// for it; the lookup result is dereferenced, so the member must have a row.
int position_of(const CreationNative& native, const char* InstanceSpec::*text) {
    return (instance_field_of(text)->*native.argument).position;
}

// The null tests that report a catalogue message, in the native's order.
std::vector<NativeArgument> catalogue_tests(const CreationNative& native) {
    // Gathers every row whose key is set, then the unread test, and sorts them by their test
    // number. A row with test 3 is therefore checked before one with test 5, wherever either
    // stands in the table.
    std::vector<NativeArgument> tests;
    for (const InstanceField& field : kInstanceFields) {
        if ((field.*native.argument).key != nullptr) {
            tests.push_back(field.*native.argument);
        }
    }
    if (native.unread.key != nullptr) {
        tests.push_back(native.unread);
    }
    std::sort(tests.begin(), tests.end(),
              [](const NativeArgument& a, const NativeArgument& b) { return a.test < b.test; });
    return tests;
}

// Takes the argument of every field the native fills.
bool take_fields(const CreationNative& native, CallArguments& args) {
    // Each filled position is taken on its own; the first failure stops the loop with the virtual
    // machine's exception pending.
    for (const InstanceField& field : kInstanceFields) {
        const int position = (field.*native.argument).position;
        if (position != 0 && !args.take({position})) {
            return false;
        }
    }
    return true;
}

// Runs in this order: locale and server root tests with literal texts, taking the root, opening
// the catalogue, catalogue tests, taking every field, filling, creating. Null means success, or a
// failed take whose exception is pending.
jstring create_instance(JNIEnv* env, const CreationNative& native, CallArguments& args,
                        InstanceSpec& spec) {
    // Found before the locale test, although that test runs first.
    const int root = position_of(native, &InstanceSpec::server_root);
    if (args.is_null(position_of(native, &InstanceSpec::default_locale))) {
        return new_java_string(env, native.locale_missing);
    }
    if (args.is_null(root)) {
        return new_java_string(env, native.server_root_missing);
    }
    if (!args.take({root})) {
        return nullptr;
    }
    const char* server_root = args.text(root);
    // The scope keeps the installer catalogue open until the function returns; server_root points
    // into args, which lives longer.
    CatalogScope catalog(installer_catalog, server_root, "installConfig");
    // Only the first null argument in test order is reported.
    for (const NativeArgument& test : catalogue_tests(native)) {
        if (args.is_null(test.position)) {
            const ErrorMessage message =
                format_message(installer_catalog, default_locale(), test.key, {native.operation});
            return message_to_java(env, message);
        }
    }
    if (!take_fields(native, args)) {
        return nullptr;
    }
    // The host name goes to fill_instance apart from the spec.
    const char* host_name = args.text(position_of(native, &InstanceSpec::server_name));
    // Only rows with a nonzero position are assigned; the pointers stay valid while args lives,
    // which covers the whole locked call.
    fill_instance(server_root, host_name, spec, [&](const InstanceField& field) {
        if (const int position = (field.*native.argument).position) {
            spec.*field.text = args.text(position);
        }
    });
    // The native's own step completes the record and creates the instance.
    const ErrorMessage message = native.create(spec);
    return message_to_java(env, message);
}

}  // namespace
}  // namespace carvel::jni

// The 21 references are gathered outside the lock; the spec is made fresh inside it for each call.
extern "C" JNIEXPORT jstring JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_CreateSvrInstance(
    JNIEnv* env, jclass, jstring a1, jstring a2, jstring a3, jstring a4, jstring a5, jstring a6,
    jstring a7, jstring a8, jstring a9, jstring a10, jstring a11, jstring a12, jstring a13,
    jstring a14, jstring a15, jstring a16, jstring a17, jstring a18, jstring a19, jstring a20,
    jstring a21) {
    using namespace carvel::jni;
    CallArguments args(env, {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11,
                             a12, a13, a14, a15, a16, a17, a18, a19, a20, a21});
    return serialized_call<jstring>(env, nullptr, [&] {
        carvel::InstanceSpec spec;
        return create_instance(env, kServerNative, args, spec);
    });
}

// Same frame with 25 texts and a flag copied into the spec before create_instance fills it.
extern "C" JNIEXPORT jstring JNICALL
Java_com_quorvel_vrk_installer_core_installConfig_CreateAdmInstance(
    JNIEnv* env, jclass, jstring a1, jstring a2, jstring a3, jstring a4, jstring a5, jstring a6,
    jstring a7, jstring a8, jstring a9, jstring a10, jstring a11, jstring a12, jstring a13,
    jstring a14, jstring a15, jstring a16, jstring a17, jstring a18, jstring a19, jstring a20,
    jstring a21, jstring a22, jstring a23, jstring a24, jstring a25, jboolean admin_flag) {
    using namespace carvel::jni;
    CallArguments args(env, {a1,  a2,  a3,  a4,  a5,  a6,  a7,  a8,  a9,  a10, a11, a12, a13,
                             a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, a25});
    return serialized_call<jstring>(env, nullptr, [&] {
        carvel::InstanceSpec spec;
        spec.admin_flag = static_cast<unsigned char>(admin_flag);  // the defaults keep it
        return create_instance(env, kAdminNative, args, spec);
    });
}
