// The platform part of the demo: registers an administration server and a
// server instance of a demo domain, and the SNMP sub-agent, on the machine
// state named by KORRIN_MACHINE_STATE.
#pragma once

namespace carvel::demo {

// The instances live under <work dir>/domains/demo.
void show_platform_registration(const char* server_root, const char* work_dir);

}  // namespace carvel::demo
