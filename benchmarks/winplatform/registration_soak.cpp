// Soak run on demand (scripts/soak.sh): several processes register and remove
// instances on one machine state for a bounded time. Each worker keeps every
// second instance and removes the other; at the end the parent checks that
// every kept instance still has its service and registry key and every
// removed one has neither. Reports operations done, lost keys (must be 0),
// leftovers and the busiest wait (the longest single operation).
// Usage: registration_soak [processes] [seconds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "provisioning/instance_removal.h"
#include "provisioning/instance_spec.h"
#include "support/file_utils.h"
#include "support/naming.h"
#include "winplatform/instance_registry.h"
#include "winplatform/instance_service.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"
#include "winplatform/win32.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// This name is used both as the directory under the root and as the domain part of every service
// name.
constexpr const char* kDomain = "soak";

struct WorkerResult {
    long operations = 0;
    long failures = 0;
    // The slowest single install or removal seen by this worker, in microseconds.
    long busiest_wait_us = 0;
    std::vector<std::string> kept;
    std::vector<std::string> removed;
};

long micros_since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Loops until the shared deadline. Ids embed the worker number, so they never clash between
// processes: worker 2's fifth attempt is w2-4.
WorkerResult work(int worker, const std::string& root, Clock::time_point deadline) {
    WorkerResult result;
    const std::string domain_root = root + "/" + kDomain;
    for (int i = 0; Clock::now() < deadline; ++i) {
        const std::string id = "w" + std::to_string(worker) + "-" + std::to_string(i);
        // A nonzero return means failure. The failure is counted but not as an operation, and i
        // still advances, so that id is in neither list.
        if (carvel::make_directory_path((domain_root + "/" + id + "/bin").c_str(), 0755)) {
            ++result.failures;
            continue;
        }
        carvel::InstanceSpec spec;
        // The spec points into root, domain_root and id, and all three outlive the install call.
        spec.server_root = root.c_str();
        spec.domain_root = domain_root.c_str();
        spec.domain_name = "example.com";
        spec.server_id = id.c_str();
        Clock::time_point start = Clock::now();
        carvel::ErrorMessage failure = carvel::install_instance_service(spec, true);
        // The timed span covers any wait for other processes holding the shared machine state.
        result.busiest_wait_us = std::max(result.busiest_wait_us, micros_since(start));
        ++result.operations;
        if (failure) {
            std::fprintf(stderr, "%s: %s\n", id.c_str(), failure.get());
            ++result.failures;
            continue;
        }
        // Even i is kept and odd i is removed: w0-0 is kept and w0-1 is removed.
        if (i % 2 == 0) {
            result.kept.push_back(id);
            continue;
        }
        start = Clock::now();
        // The return value is not checked here. The parent's any_trace check shows whether the
        // removal left something behind.
        carvel::uninstall_server_instance(id.c_str(), kDomain);
        result.busiest_wait_us = std::max(result.busiest_wait_us, micros_since(start));
        ++result.operations;
        result.removed.push_back(id);
    }
    return result;
}

// Writes one line with the three counters, then one "kind id" line per instance. main reads the
// file back in the same order.
void save(const WorkerResult& result, const std::string& path) {
    std::ofstream out(path);
    out << result.operations << ' ' << result.failures << ' ' << result.busiest_wait_us << '\n';
    for (const std::string& id : result.kept) {
        out << "kept " << id << '\n';
    }
    for (const std::string& id : result.removed) {
        out << "removed " << id << '\n';
    }
}

// Requires both the service and the instance key, while any_trace needs only one. A name that
// cannot be built becomes "".
bool registered(const std::string& id) {
    std::string name = carvel::service_name_from_parts(kDomain, id.c_str()).value_or("");
    return carvel::service_exists(name.c_str()) &&
           carvel::reg_key_exists(HKEY_LOCAL_MACHINE, carvel::instance_key_path(name).c_str());
}

bool any_trace(const std::string& id) {
    std::string name = carvel::service_name_from_parts(kDomain, id.c_str()).value_or("");
    return carvel::service_exists(name.c_str()) ||
           carvel::reg_key_exists(HKEY_LOCAL_MACHINE, carvel::instance_key_path(name).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number. Zero processes starts no workers.
    const int processes = argc > 1 ? std::atoi(argv[1]) : 4;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    std::string root = (fs::temp_directory_path() / "carvel-soak-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    // Set before forking, so every child inherits the same machine-state path and they all contend
    // on one state.
    setenv("KORRIN_MACHINE_STATE", (root + "/machine-state.db").c_str(), 1);
    fs::create_directories(root + "/" + kDomain);

    // Computed once before forking, so every child stops against the same time point.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    std::vector<pid_t> children;
    for (int worker = 0; worker < processes; ++worker) {
        pid_t pid = fork();
        if (pid == 0) {
            save(work(worker, root, deadline), root + "/worker-" + std::to_string(worker));
            // _exit skips atexit handlers and static destructors, and it does not flush stdio
            // buffers inherited from the parent a second time.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t child : children) {
        // All children are reaped before any result file is read.
        waitpid(child, nullptr, 0);
    }

    long operations = 0, failures = 0, busiest = 0, lost = 0, leftover = 0, kept = 0;
    for (int worker = 0; worker < processes; ++worker) {
        std::ifstream in(root + "/worker-" + std::to_string(worker));
        long ops = 0, fails = 0, wait = 0;
        // A missing or unreadable result file counts as one failure.
        if (!(in >> ops >> fails >> wait)) {
            std::fprintf(stderr, "worker %d left no result\n", worker);
            ++failures;
            continue;
        }
        operations += ops;
        failures += fails;
        busiest = std::max(busiest, wait);
        // Reads "kind id" pairs until the end of the file. Any kind other than kept is treated as
        // removed.
        for (std::string kind, id; in >> kind >> id;) {
            if (kind == "kept") {
                ++kept;
                // A kept instance that lacks its service or its key counts as one lost key.
                lost += registered(id) ? 0 : 1;
            } else {
                leftover += any_trace(id) ? 1 : 0;
            }
        }
    }
    // busiest is in microseconds, so 2500 prints as 2.5 ms.
    std::printf(
        "processes %d, %d s: %ld operations (%ld kept instances), %ld failures, "
        "%ld lost keys, %ld removed instances left behind, busiest wait %.1f ms\n",
        processes, seconds, operations, kept, failures, lost, leftover, busiest / 1000.0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    // Exits with 0 only when there were no failures, no lost keys and no leftovers, and with 1
    // otherwise.
    return failures == 0 && lost == 0 && leftover == 0 ? 0 : 1;
}
