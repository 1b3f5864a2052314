/*
 * Runs an instance creation as a dry run. A forked child copies the machine state into a fresh
 * temporary directory, recreates under <scratch>/root the directories the creation will see,
 * points the spec at that copy and runs the real server or admin creation there. The child writes
 * a line-based report into a pipe, with scratch paths turned back into real ones. The parent reads
 * it, waits for the child, removes the scratch directory and parses the report into a Rehearsal.
 * The environment and read-only changes the child makes stay in the child.
 */
#include "tools/carvelctl/creation_rehearsal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "provisioning/admin_creation.h"
#include "provisioning/instance_paths.h"
#include "provisioning/server_creation.h"
#include "winplatform/posix/machine_state.h"

namespace carvel::cli {

namespace fs = std::filesystem;

namespace {

// The scratch twin of a real path: the absolute path below <scratch>/root.
class Mirror {
  public:
    explicit Mirror(std::string scratch) : root_(std::move(scratch) + "/root") {}

    std::string of(const std::string& real) const {
        // With scratch /tmp/x, the real path /srv/domain becomes /tmp/x/root/srv/domain; the real
        // path's leading slash joins the two.
        return root_ + fs::absolute(real).lexically_normal().string();
    }
    std::string real(const std::string& line) const {
        std::string text = line;
        // Each occurrence is erased and the search resumes at that point, so a line naming two
        // scratch paths gets both back.
        for (size_t at = text.find(root_); at != std::string::npos; at = text.find(root_, at)) {
            text.erase(at, root_.size());
        }
        return text;
    }
    // The directories of the path that exist, made in the scratch tree too,
    // so the rehearsal makes only what the real run would make.
    void existing_parts(const std::string& real) const {
        fs::path path = fs::absolute(real).lexically_normal();
        fs::path part;
        std::error_code error;
        for (const fs::path& component : path) {
            part /= component;
            // Stops at the first part that does not exist, which leaves the creation to make it in
            // the scratch tree as it would for real; creation errors below are ignored.
            if (!fs::is_directory(part, error)) {
                return;
            }
            fs::create_directories(of(part.string()), error);
        }
    }
    // The entries of a real directory, as empty files and directories.
    void entries_of(const std::string& real) const {
        std::error_code error;
        for (fs::directory_iterator it(real, error), end; !error && it != end;
             it.increment(error)) {
            std::string twin = of(it->path().string());
            if (it->is_directory(error)) {
                fs::create_directories(twin, error);
            } else {
                // Empty files only show that a name is taken; contents are never copied.
                FILE* file = std::fopen(twin.c_str(), "w");
                if (file != nullptr) {
                    std::fclose(file);
                }
            }
        }
    }

  private:
    std::string root_;
};

bool copy_if_present(const std::string& from, const std::string& to) {
    std::error_code error;
    if (!fs::exists(from, error)) {
        // A missing source counts as success, so a machine without a state file is rehearsed as a
        // new one.
        return true;
    }
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// In the child: the creation on the scratch machine; its report on `out`.
std::string run_in_scratch(const InstanceSpec& real_spec, bool server, const std::string& scratch) {
    const std::string state = emulation::machine_state_path();
    const std::string scratch_state = scratch + "/machine-state.db";
    // The companion "-wal" file is copied too when present, and either copy failing ends the
    // child's run with an ERROR report.
    if (!copy_if_present(state, scratch_state) ||
        !copy_if_present(state + "-wal", scratch_state + "-wal")) {
        return "ERROR\ncannot copy the machine state " + state;
    }
    setenv(emulation::kMachineStateVariable, scratch_state.c_str(), 1);
    emulation::use_machine_state_read_only(false);  // the scratch copy is the rehearsal's own
    Mirror mirror(scratch);
    const std::string domain_root = trimmed_domain_root(real_spec.domain_root);
    mirror.existing_parts(domain_root);
    mirror.existing_parts(instance_directory(real_spec, server));
    mirror.existing_parts(text_of(real_spec.doc_root));
    mirror.entries_of(text_of(real_spec.doc_root));
    const std::string scratch_domain = mirror.of(domain_root);
    const std::string scratch_docs = mirror.of(text_of(real_spec.doc_root));
    InstanceSpec spec = real_spec;
    // These pointers stay valid because scratch_domain and scratch_docs outlive the creation call
    // below.
    spec.domain_root = scratch_domain.c_str();
    spec.doc_root = scratch_docs.c_str();
    std::vector<std::string> remains;
    std::vector<std::string> made;
    CreationOptions options{FailureCleanup::none, &remains, &made};
    ErrorMessage failure =
        server ? create_server_instance(spec, options) : create_admin_instance(spec, options);
    // Report layout: "OK" then the paths made, or "FAILED", the message, then what remains; every
    // line ends in a newline.
    std::string report = failure ? "FAILED\n" + mirror.real(failure.get()) + "\n" : "OK\n";
    for (const std::string& line : failure ? remains : made) {
        report += mirror.real(line) + "\n";
    }
    return report;
}

}  // namespace

bool rehearse_creation(const InstanceSpec& spec, bool server, Rehearsal& rehearsal,
                       std::string& error) {
    // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed.
    std::string scratch = (fs::temp_directory_path() / "carvelctl-dry-run-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    int channel[2];
    if (pipe(channel) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Buffered stdio output is flushed before fork so that it is not written twice, once by each
    // process.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string report = run_in_scratch(spec, server, scratch);
        size_t written = 0;
        while (written < report.size()) {
            ssize_t n = write(channel[1], report.data() + written, report.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<size_t>(n);
        }
        // _exit skips atexit handlers and stdio flushing, so the child runs none of the parent's
        // cleanup.
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    // Reads until end of file, which comes once the child exits and its write end closes; the
    // parent closed its own write end first, or this read would never end.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);  // the rehearsal's own scratch directory
    // When fork fails, the parent's read sees end of file at once, so an empty report also covers
    // that case.
    if (child < 0 || report.empty()) {
        error = "the dry run did not complete";
        return false;
    }
    size_t line_end = report.find('\n');
    const std::string verdict = report.substr(0, line_end);
    // If the report has no newline, line_end is npos and npos + 1 wraps to 0, so rest is the whole
    // report.
    std::string rest = report.substr(line_end + 1);
    if (verdict == "ERROR") {
        error = rest;
        return false;
    }
    // Any verdict other than OK or ERROR is read as a failed creation whose next line is the
    // message.
    rehearsal.succeeded = verdict == "OK";
    if (!rehearsal.succeeded) {
        line_end = rest.find('\n');
        rehearsal.message = rest.substr(0, line_end);
        rest = rest.substr(line_end + 1);
    }
    // Only lines that end in a newline are kept; a trailing piece without one, as from a short
    // write, is dropped.
    for (size_t start = 0, end; (end = rest.find('\n', start)) != std::string::npos;
         start = end + 1) {
        rehearsal.lines.push_back(rest.substr(start, end - start));
    }
    return true;
}

}  // namespace carvel::cli
