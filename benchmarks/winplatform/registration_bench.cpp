// The cost of registering one instance with the platform (service, registry
// record, event source, scripts) and of removing it again, on the emulated
// machine; the counters say how many transactions one registration takes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/file_utils.h"
#include "winplatform/instance_registry.h"
#include "winplatform/instance_service.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"

namespace {

using carvel::machine_control::transaction_counts;

// A private machine state and domain directory for one benchmark.
class Machine {
  public:
    // Points the machine-state variable at a file inside a new temporary directory, overwriting
    // any earlier value, so each benchmark starts from its own state.
    Machine() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "carvel-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data()) ? pattern : "";
        setenv("KORRIN_MACHINE_STATE", (dir_ + "/machine-state.db").c_str(), 1);
        domain_root_ = dir_ + "/domains/d1";
        // Creates the bin directory of server id s1, the id that spec() uses.
        carvel::make_directory_path((domain_root_ + "/s1/bin").c_str(), 0755);
    }
    ~Machine() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // The returned spec holds domain_root_.c_str(), so it is valid only while this Machine lives.
    carvel::InstanceSpec spec() const {
        carvel::InstanceSpec spec;
        spec.server_root = "C:/Program Files/korrin";
        spec.domain_root = domain_root_.c_str();
        spec.domain_name = "example.com";
        spec.server_id = "s1";
        return spec;
    }

  private:
    std::string dir_;
    std::string domain_root_;
};

// What the removal of one instance does on the platform.
void remove_instance(const std::string& service_name) {
    // Return values are ignored here. The service goes first, then the instance key, then the
    // event-log key, all under HKEY_LOCAL_MACHINE.
    carvel::delete_service(service_name.c_str());
    carvel::reg_delete_tree(HKEY_LOCAL_MACHINE, carvel::instance_key_path(service_name).c_str());
    carvel::reg_delete_tree(HKEY_LOCAL_MACHINE, carvel::event_log_key_path(service_name).c_str());
}

// Divides the difference by the iteration count. For example, before at 10 committed and 0 rolled
// back, after at 130 and 2, over 40 iterations gives (132 - 10) / 40 = 3.05 transactions.
void report_per_registration(benchmark::State& state,
                             const carvel::emulation::TransactionCounts& before,
                             const carvel::emulation::TransactionCounts& after) {
    double runs = static_cast<double>(state.iterations());
    state.counters["transactions"] = static_cast<double>(after.committed + after.rolled_back -
                                                         before.committed - before.rolled_back) /
                                     runs;
    state.counters["commits_with_changes"] =
        static_cast<double>(after.committed_with_changes - before.committed_with_changes) / runs;
}

void BM_RegisterInstance(benchmark::State& state) {
    Machine machine;
    // Only the deltas around the install call are summed, so the untimed removal's transactions
    // stay out. The totals are then reported against an empty before.
    carvel::emulation::TransactionCounts spent{};
    for (auto _ : state) {
        carvel::InstanceSpec spec = machine.spec();
        auto before = transaction_counts();
        carvel::ErrorMessage failure = carvel::install_instance_service(spec, true);
        auto after = transaction_counts();
        spent.committed += after.committed - before.committed;
        spent.committed_with_changes +=
            after.committed_with_changes - before.committed_with_changes;
        spent.rolled_back += after.rolled_back - before.rolled_back;
        // The counts were already added above, so a failed attempt's transactions are still
        // included in the report.
        if (failure) {
            state.SkipWithError(failure.get());
            break;
        }
        // Removal is kept out of the timing, but it must still run so that the next iteration can
        // register s1 again.
        state.PauseTiming();
        remove_instance(spec.service_name);
        state.ResumeTiming();
    }
    report_per_registration(state, {}, spent);
}
BENCHMARK(BM_RegisterInstance)->Unit(benchmark::kMicrosecond);

void BM_RegisterAndRemoveInstance(benchmark::State& state) {
    Machine machine;
    // A single snapshot around the whole loop, so this count includes the removal transactions.
    auto before = transaction_counts();
    for (auto _ : state) {
        carvel::InstanceSpec spec = machine.spec();
        if (carvel::ErrorMessage failure = carvel::install_instance_service(spec, true)) {
            state.SkipWithError(failure.get());
            break;
        }
        remove_instance(spec.service_name);
    }
    report_per_registration(state, before, transaction_counts());
}
BENCHMARK(BM_RegisterAndRemoveInstance)->Unit(benchmark::kMicrosecond);

// One writing call alone: the price of a single transaction.
void BM_SetOneValue(benchmark::State& state) {
    Machine machine;
    HKEY key = nullptr;
    // The key is created once, outside the loop, so each iteration is a single set call.
    RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench", &key);
    const char text[] = "C:\\srv\\domains\\d1\\s1\\config";
    for (auto _ : state) {
        // sizeof(text) counts the terminating NUL, so the stored string includes it.
        benchmark::DoNotOptimize(RegSetValueExA(key, "ConfigurationPath", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(text), sizeof(text)));
    }
    RegCloseKey(key);
}
BENCHMARK(BM_SetOneValue)->Unit(benchmark::kMicrosecond);

// One reading call alone.
void BM_QueryOneValue(benchmark::State& state) {
    Machine machine;
    HKEY key = nullptr;
    RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench", &key);
    const char text[] = "C:\\srv\\domains\\d1\\s1\\config";
    // Written once beforehand, so every timed query finds the value.
    RegSetValueExA(key, "ConfigurationPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   sizeof(text));
    for (auto _ : state) {
        char data[64];
        // Reset on every iteration, because the query overwrites size with the length of the data.
        DWORD size = sizeof(data);
        benchmark::DoNotOptimize(RegQueryValueExA(key, "ConfigurationPath", nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(data), &size));
    }
    RegCloseKey(key);
}
BENCHMARK(BM_QueryOneValue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
