// What the Windows creation suites share: the machine they prepare (a server
// root on a drive letter holding a copy of the build's sample installation),
// the reading of files and trees, and the whole comparison of the sample
// server instance "s1" and of the administration server against the expected
// texts of the native tests, with CR LF line ends.
#pragma once

#include <string>
#include <vector>

#include "provisioning/instance_spec.h"

namespace carvel::semantics {

inline constexpr const char* kServerRoot = "C:\\Korrin Root";
inline constexpr const char* kDomainsDir = "C:/Korrin Domains";
inline constexpr const char* kServerService = "KorrinOrbital7.0-d1_s1";
inline constexpr const char* kSecondService = "KorrinOrbital7.0-d1_s2";
inline constexpr const char* kAdminService = "KorrinOrbital7.0-d1_admin-server";

std::string file_bytes(const std::string& path);
// A text as Windows text mode writes it: every LF preceded by a CR.
std::string crlf(const std::string& text);
// Every entry below a directory, relative with '/', sorted; directories end
// in '/'.
std::vector<std::string> tree(const std::string& dir);
std::string template_bytes(const std::string& name);
// "<dir>\config" of an instance directory, every '/' turned into '\'.
std::string config_path(std::string instance);

enum class Bundles { test, real };

// A fresh server root holding a copy of the sample installation, and no
// domains, services or registry entries of this system on the machine.
// Bundles::test puts the test bundles in place of its messages, whose texts
// name their key and arguments ("KEY|arg|arg").
bool prepare_machine(Bundles bundles = Bundles::test);

// The sample server instance "s1" of `spec` in directory `i`, its document
// root `docs`, its service and registry keys, compared whole.
void check_sample_server(const std::string& i, const std::string& docs, const InstanceSpec& spec);

// The sample administration server of domain `domain` in directory `a`.
void check_sample_admin(const std::string& a, const std::string& domain);

}  // namespace carvel::semantics
