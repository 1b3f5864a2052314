// Template expansion against a plain line copy of the same 10 MB file: the
// expansion of 20 registered tokens should cost at most twice the copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/template_processor.h"

namespace {

namespace fs = std::filesystem;

// Generation stops at the first line that brings the text to at least this size, so the file ends
// up to one line longer.
constexpr size_t kTemplateBytes = 10 * 1024 * 1024;
constexpr int kTokenCount = 20;

// Gives two-digit names: index 7 becomes TOKEN_07 and 19 becomes TOKEN_19. The scheme holds for
// indexes 0 to 99.
std::string token_name(int index) {
    return "TOKEN_" + std::to_string(index / 10) + std::to_string(index % 10);
}

// Lines like those of server.xml. Dense: every other line holds one of the
// 20 tokens. Sparse: the 20 tokens each appear once, spread over the file.
std::string make_template(bool dense) {
    // This line is 64 bytes long, newline included.
    const std::string plain = "    <!-- a configuration line with nothing to replace in it -->\n";
    std::string text;
    // Reserving a little over the target lets the final, overshooting line be appended without a
    // reallocation.
    text.reserve(kTemplateBytes + 256);
    size_t sparse_every = kTemplateBytes / plain.size() / kTokenCount;
    for (size_t line = 0; text.size() < kTemplateBytes; ++line) {
        bool with_token = dense ? line % 2 == 1 : line % sparse_every == sparse_every / 2;
        if (with_token) {
            // In the template, each token is written between %%% markers.
            text += "    <property name=\"setting\" value=\"%%%" +
                    token_name(static_cast<int>(line / (dense ? 2 : sparse_every)) % kTokenCount) +
                    "%%%\"/>\n";
        } else {
            text += plain;
        }
    }
    return text;
}

// The files of one run, in a directory of their own.
class Workspace {
  public:
    // mkdtemp replaces the XXXXXX in base in place, giving a unique directory. On failure it
    // throws before anything is written.
    Workspace() {
        std::string base = fs::temp_directory_path().string() + "/carvel-bench-XXXXXX";
        if (mkdtemp(base.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        dir_ = base;
        for (bool dense : {true, false}) {
            // The temporary stream is flushed and closed at the end of this statement, so each
            // template is complete before any benchmark reads it.
            std::ofstream(template_path(dense), std::ios::binary) << make_template(dense);
        }
        for (int index = 0; index < kTokenCount; ++index) {
            names_.push_back(token_name(index));
            values_.push_back("/opt/korrin/orbital/value-" + std::to_string(index));
        }
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string template_path(bool dense) const {
        return dir_ + (dense ? "/dense.template" : "/sparse.template");
    }
    std::string target_path() const { return dir_ + "/target.xml"; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& values() const { return values_; }

  private:
    std::string dir_;
    std::vector<std::string> names_;
    std::vector<std::string> values_;
};

// A function-local static, created on the first call. Both benchmarks make that call before their
// timed loop, so writing the templates is never timed. Its destructor removes the directory at
// exit.
Workspace& workspace() {
    static Workspace instance;
    return instance;
}

void BM_TemplateExpand(benchmark::State& state) {
    bool dense = state.range(0) == 1;
    std::string in = workspace().template_path(dense);
    std::string out = workspace().target_path();
    for (auto _ : state) {
        // The processor is built and its 20 tokens are registered inside the loop, so their cost
        // is part of each timed expansion.
        carvel::TemplateProcessor processor(in.c_str(), out.c_str());
        for (int index = 0; index < kTokenCount; ++index) {
            processor.add_token(workspace().names()[index].c_str(),
                                workspace().values()[index].c_str());
        }
        processor.expand();
    }
    // Both benchmarks count the input file's size, so their throughputs compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(in)));
    state.SetLabel(dense ? "token on every other line" : "20 token occurrences");
}
// Arg 1 selects the dense template and 0 the sparse one, matching BM_PlainLineCopy.
BENCHMARK(BM_TemplateExpand)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The baseline: the same file read line by line and written unchanged.
void BM_PlainLineCopy(benchmark::State& state) {
    bool dense = state.range(0) == 1;
    std::string in = workspace().template_path(dense);
    std::string out = workspace().target_path();
    // getline reuses this buffer across all iterations and grows it as needed. It is freed once,
    // after the loop.
    char* line = nullptr;
    size_t capacity = 0;
    for (auto _ : state) {
        std::FILE* source = std::fopen(in.c_str(), "r");
        std::FILE* target = std::fopen(out.c_str(), "w");
        if (source == nullptr || target == nullptr) {
            state.SkipWithError("cannot open the files");
            break;
        }
        ssize_t length;
        // getline returns -1 at end of file or on error. Otherwise length includes the newline,
        // and fwrite copies exactly that many bytes.
        while ((length = getline(&line, &capacity, source)) >= 0) {
            std::fwrite(line, 1, static_cast<size_t>(length), target);
        }
        std::fclose(target);
        std::fclose(source);
    }
    free(line);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(in)));
}
BENCHMARK(BM_PlainLineCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
