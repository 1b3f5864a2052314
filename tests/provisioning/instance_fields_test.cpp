// The field table of the instance record: what its users can rely on, and
// that the defaults, the validation and the producers' filling follow it, so
// that a field added to the table is handled by all of them.
#include "provisioning/instance_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"

namespace carvel {
namespace {

using testing::ProvisioningCatalogScope;
using testing::TempInstall;

int type_count(const InstanceField& field) {
    return (field.text != nullptr) + (field.number != nullptr) + (field.flags != nullptr);
}

// A text, number and flags of its own for each field, to follow it by.
struct Markers {
    std::vector<std::string> texts;
    Markers() {
        for (const InstanceField& field : kInstanceFields) {
            texts.push_back(std::string("/marker/") + field.name);
        }
    }
    static int number(size_t index) { return 1000 + static_cast<int>(index); }
    static PackageFlags flags(size_t index) { return {static_cast<int>(index), 7}; }

    void set(const InstanceField& field, InstanceSpec& spec) const {
        const size_t index = static_cast<size_t>(&field - kInstanceFields);
        if (field.text != nullptr) {
            spec.*field.text = texts[index].c_str();
        } else if (field.number != nullptr) {
            spec.*field.number = number(index);
        } else {
            spec.*field.flags = flags(index);
        }
    }
    bool holds(const InstanceField& field, const InstanceSpec& spec) const {
        const size_t index = static_cast<size_t>(&field - kInstanceFields);
        if (field.text != nullptr) {
            return spec.*field.text == texts[index].c_str();
        }
        if (field.number != nullptr) {
            return spec.*field.number == number(index);
        }
        return spec.*field.flags == flags(index);
    }
};

TEST(InstanceFields, NamesOptionsAndArgumentsAreUnique) {
    std::set<std::string> names;
    std::set<std::string> options;
    for (const InstanceField& field : kInstanceFields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(type_count(field), 1);
        EXPECT_TRUE(names.insert(field.name).second);
        EXPECT_EQ(find_instance_field(field.name), &field);
        if (field.option != nullptr) {
            EXPECT_TRUE(options.insert(field.option).second);
            EXPECT_NE(field.help, nullptr);
        }
        // A field's properties name and its option are the same words.
        if (field.option != nullptr && !field.secret) {
            std::string spelled = field.name;
            for (char& c : spelled) {
                c = c == '_' ? '-' : c;
            }
            EXPECT_EQ(field.option, spelled);
        }
        // Only texts can be checked for control characters or be secrets.
        EXPECT_TRUE(field.text != nullptr || (!field.checked && !field.secret));
        EXPECT_TRUE(!field.secret || field.option != nullptr);
    }
    for (NativeArgument InstanceField::*native :
         {&InstanceField::server_native, &InstanceField::admin_native}) {
        std::set<int> positions;
        std::set<int> tests;
        for (const InstanceField& field : kInstanceFields) {
            const NativeArgument& argument = field.*native;
            SCOPED_TRACE(field.name);
            if (argument.position == 0) {
                EXPECT_EQ(argument.test, 0);
                continue;
            }
            EXPECT_NE(field.text, nullptr);  // the natives pass texts
            EXPECT_TRUE(positions.insert(argument.position).second);
            if (argument.test != 0) {
                EXPECT_TRUE(tests.insert(argument.test).second);
            }
            // The first two tests report fixed texts; every other one a key.
            EXPECT_EQ(argument.key == nullptr, argument.test <= 2);
        }
        EXPECT_EQ(*tests.begin(), 1);
    }
}

TEST(InstanceFields, TheDefaultsSetEveryValueFieldAndKeepTheKeptOnes) {
    TempInstall install;
    const Markers markers;
    InstanceSpec spec;
    for (const InstanceField& field : kInstanceFields) {
        markers.set(field, spec);
    }
    apply_instance_defaults(install.server_root().c_str(), "host", spec);
    for (const InstanceField& field : kInstanceFields) {
        SCOPED_TRACE(field.name);
        switch (field.defaults) {
            case FieldDefault::kept:
                EXPECT_TRUE(markers.holds(field, spec));
                break;
            case FieldDefault::value:
                if (field.text != nullptr) {
                    EXPECT_EQ(spec.*field.text, field.default_text);
                } else if (field.number != nullptr) {
                    EXPECT_EQ(spec.*field.number, field.default_number);
                } else {
                    EXPECT_EQ(spec.*field.flags, PackageFlags{});
                }
                break;
            case FieldDefault::derived:
                EXPECT_FALSE(markers.holds(field, spec));
                break;
        }
    }
}

// What every producer does (the natives, carvelctl): each field it gives
// survives the defaults, and the server root is the one the defaults made.
TEST(InstanceFields, FillingGivesEveryFieldTheProducersValue) {
    TempInstall install;
    const std::string root = "  " + install.server_root();
    const Markers markers;
    InstanceSpec spec;
    fill_instance(root.c_str(), "host", spec,
                  [&](const InstanceField& field) { markers.set(field, spec); });
    for (const InstanceField& field : kInstanceFields) {
        SCOPED_TRACE(field.name);
        if (field.text == &InstanceSpec::server_root) {
            EXPECT_EQ(spec.server_root, root.c_str() + 2);
        } else {
            EXPECT_TRUE(markers.holds(field, spec));
        }
    }
}

// Validation names each checked field that holds a control character, and
// lets the others hold one.
TEST(InstanceFields, ValidationNamesEveryCheckedFieldWithAControlCharacter) {
    TempInstall install;
    ProvisioningCatalogScope catalog(install.server_root());
    for (const InstanceField& field : kInstanceFields) {
        if (field.text == nullptr) {
            continue;
        }
        SCOPED_TRACE(field.name);
        InstanceSpec spec;
        spec.server_id = "s1";
        spec.doc_root = "/docs";
        const std::string value = std::string(spec.*field.text ? spec.*field.text : "/x") + "\x01";
        spec.*field.text = value.c_str();
        const ErrorMessage message = validate_instance(spec);
        EXPECT_EQ(message.text(),
                  field.checked ? "ERR_CONTROL_CHARACTER|" + std::string(field.name) : "");
    }
}

}  // namespace
}  // namespace carvel
