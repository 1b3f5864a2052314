// The cost of creating one server instance on the build's file system and the
// emulated machine, beside a floor: the same directories and the same files
// (same count, same sizes) written and flushed in-process, with nothing else.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "provisioning/server_creation.h"

namespace fs = std::filesystem;

namespace {

// A private copy of the sample installation, domain root and machine state.
class Domain {
  public:
    Domain() {
        std::string pattern = (fs::temp_directory_path() / "carvel-bench-XXXXXX").string();
        dir_ = mkdtemp(pattern.data()) ? pattern : "";
        root_ = dir_ + "/install";
        fs::copy(CARVEL_SAMPLE_INSTALL_DIR, root_, fs::copy_options::recursive);
        domain_ = dir_ + "/domains/d1";
        fs::create_directories(domain_);
        setenv("KORRIN_MACHINE_STATE", (dir_ + "/machine-state.db").c_str(), 1);
    }
    ~Domain() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Creates instance `id` with its own document root; false on failure.
    bool create(const std::string& id) {
        const std::string docs = dir_ + "/docs/" + id;
        carvel::InstanceSpec spec;
        spec.domain_root = domain_.c_str();
        spec.domain_name = "example.com";
        carvel::apply_instance_defaults(root_.c_str(), "www.example.com", spec);
        spec.server_id = id.c_str();
        spec.doc_root = docs.c_str();
        spec.create_server_flag = 1;
        return !carvel::create_server_instance(spec);
    }
    const std::string& dir() const { return dir_; }
    const std::string& domain() const { return domain_; }

  private:
    std::string dir_;
    std::string root_;
    std::string domain_;
};

struct Shape {
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::uintmax_t>> files;
};

// Every directory and file that one creation made, relative to `base`.
void collect(const fs::path& base, const fs::path& top, Shape& shape) {
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        std::string relative = fs::relative(entry.path(), base).string();
        if (entry.is_directory()) {
            shape.directories.push_back(relative);
        } else {
            shape.files.emplace_back(relative, entry.file_size());
        }
    }
}

void BM_CreateServerInstance(benchmark::State& state) {
    Domain domain;
    int next = 0;
    for (auto _ : state) {
        if (!domain.create("s" + std::to_string(next++))) {
            state.SkipWithError("creation failed");
            break;
        }
    }
}
BENCHMARK(BM_CreateServerInstance)->Unit(benchmark::kMillisecond);

// The floor: mkdir, then write each file of the same shape and close it; with
// argument 1 each file is also flushed to the disk (fdatasync), as the
// product does for its template and backup copies.
void BM_WriteSameFilesFloor(benchmark::State& state) {
    Domain domain;
    if (!domain.create("reference")) {
        state.SkipWithError("reference creation failed");
        return;
    }
    Shape shape;
    shape.directories.push_back("reference");
    collect(domain.domain(), domain.domain() + "/reference", shape);
    shape.directories.push_back("docs-reference");
    for (const auto& entry : fs::directory_iterator(domain.dir() + "/docs/reference")) {
        shape.files.emplace_back("docs-reference/" + entry.path().filename().string(),
                                 entry.file_size());
    }
    std::string content(1 << 20, 'x');
    int next = 0;
    for (auto _ : state) {
        const std::string top = domain.dir() + "/floor" + std::to_string(next++) + "/";
        fs::create_directory(top);
        for (const std::string& directory : shape.directories) {
            fs::create_directory(top + directory);
        }
        for (const auto& [file, size] : shape.files) {
            int fd = open((top + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, content.data(), size) != static_cast<ssize_t>(size) ||
                (state.range(0) == 1 && fdatasync(fd) != 0)) {
                state.SkipWithError("floor write failed");
            }
            close(fd);
        }
    }
    state.counters["files"] = static_cast<double>(shape.files.size());
    state.counters["directories"] = static_cast<double>(shape.directories.size());
}
BENCHMARK(BM_WriteSameFilesFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
