// A domain file as any bytes. What the reader accepts must describe a domain
// that plan and apply can trust: absolute roots, each identifier once (case
// ignored), only fields the instance's kind takes, no password written in the
// file, one source per password, purge only for an absent instance. What it
// refuses must be named by a place inside the text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "provisioning/instance_fields.h"
#include "tools/carvelctl/domain_file.h"

namespace {

using carvel::cli::DomainFile;
using carvel::cli::WantedInstance;

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "domain file reader: %s\n", what.c_str());
    std::abort();
}

void check_instance(const DomainFile& domain, const WantedInstance& instance, bool first,
                    std::set<std::string>& ids) {
    if (!instance.server && !first) {
        fault("the administration server is not first");
    }
    std::string id = instance.server_id;
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (id.empty() || !ids.insert(id).second || (instance.server && id == "admin-server")) {
        fault("identifier empty, repeated or reserved: " + instance.server_id);
    }
    if (instance.purge && instance.present) {
        fault("purge of a present instance");
    }
    if (instance.values.at("server_root") != domain.server_root ||
        instance.values.at("domain_root") != domain.domain_root ||
        (instance.server && instance.values.at("server_id") != instance.server_id)) {
        fault("roots or identifier not the domain's");
    }
    for (const auto& [name, value] : instance.values) {
        const carvel::InstanceField* field = carvel::find_instance_field(name);
        if (field == nullptr || field->secret || field->option == nullptr ||
            !carvel::takes_field(*field, instance.server)) {
            fault("value of a field it does not take: " + name);
        }
    }
    for (const auto& [name, source] : instance.secrets) {
        const carvel::InstanceField* field = carvel::find_instance_field(name);
        if (field == nullptr || !field->secret || !carvel::takes_field(*field, instance.server) ||
            source.file.empty() == source.env.empty()) {
            fault("password source wrong: " + name);
        }
    }
}

// "fuzz.toml:<line>:<column>: ..." with the line inside the text.
void check_refusal(const std::string& text, const std::string& error) {
    const std::string prefix = "fuzz.toml:";
    if (error.compare(0, prefix.size(), prefix) != 0) {
        fault("refusal without the file's name: " + error);
    }
    char* end = nullptr;
    const long line = std::strtol(error.c_str() + prefix.size(), &end, 10);
    const long lines = 1 + std::count(text.begin(), text.end(), '\n');
    if (line < 1 || line > lines || *end != ':') {
        fault("refusal without a line of the text: " + error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    DomainFile domain;
    std::string error;
    if (!carvel::cli::parse_domain_file(text, "fuzz.toml", domain, error)) {
        check_refusal(text, error);
        if (!domain.instances.empty()) {
            fault("a refused file left instances");
        }
        return 0;
    }
    if (!std::filesystem::path(domain.server_root).is_absolute() ||
        !std::filesystem::path(domain.domain_root).is_absolute()) {
        fault("a root that is not absolute");
    }
    std::set<std::string> ids;
    for (size_t i = 0; i < domain.instances.size(); ++i) {
        check_instance(domain, domain.instances[i], i == 0, ids);
    }
    return 0;
}
