// A server instance creation in a process of its own, for the kill test: it
// counts the calls that change files or the machine state (write, pwrite,
// rename, unlink, mkdir, ftruncate, fsync, and fflush and fclose of the C
// library's streams) and, when CARVEL_KILL_AFTER_WRITE
// is N > 0, kills itself with SIGKILL at the Nth, as a power loss or a killed
// installer would stop it: a write is cut in the middle (only its first half
// reaches the file), any other call is done before the kill. Without a kill it prints
// "writes=<count>" and exits 0 when the creation succeeded. Usage: creation_process <server root>
// <domain root> <doc root> <server id>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "fixtures/sample_specs.h"
#include "provisioning/instance_spec.h"
#include "provisioning/server_creation.h"

namespace {

std::atomic<long> writes{0};
long kill_after = 0;

// True when this call is the one at which the process dies.
bool kill_point() {
    return kill_after > 0 && writes.load() + 1 == kill_after;
}

// Called after each counted call has done its work.
long counted(long result) {
    long done = ++writes;
    if (kill_after > 0 && done == kill_after) {
        kill(getpid(), SIGKILL);
    }
    return result;
}

}  // namespace

// These definitions take the place of the C library's for this program and
// the libraries it loads (SQLite among them); each makes the system call
// itself (or calls the C library's own for the streams).
extern "C" {
ssize_t write(int fd, const void* data, size_t size) {
    return counted(syscall(SYS_write, fd, data, kill_point() ? size / 2 : size));
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    return counted(syscall(SYS_pwrite64, fd, data, kill_point() ? size / 2 : size, offset));
}
ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    return counted(syscall(SYS_pwrite64, fd, data, kill_point() ? size / 2 : size, offset));
}
int rename(const char* from, const char* to) {
    return static_cast<int>(counted(syscall(SYS_rename, from, to)));
}
int unlink(const char* path) {
    return static_cast<int>(counted(syscall(SYS_unlink, path)));
}
int mkdir(const char* path, mode_t mode) {
    return static_cast<int>(counted(syscall(SYS_mkdir, path, mode)));
}
int ftruncate(int fd, off_t length) {
    return static_cast<int>(counted(syscall(SYS_ftruncate, fd, length)));
}
int fsync(int fd) {
    return static_cast<int>(counted(syscall(SYS_fsync, fd)));
}
int fdatasync(int fd) {
    return static_cast<int>(counted(syscall(SYS_fdatasync, fd)));
}
// A stream's buffered text reaches the file at these two.
int fflush(FILE* stream) {
    static auto real = reinterpret_cast<int (*)(FILE*)>(dlsym(RTLD_NEXT, "fflush"));
    return static_cast<int>(counted(real(stream)));
}
int fclose(FILE* stream) {
    static auto real = reinterpret_cast<int (*)(FILE*)>(dlsym(RTLD_NEXT, "fclose"));
    return static_cast<int>(counted(real(stream)));
}
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <server root> <domain root> <doc root> <server id>\n",
                     argv[0]);
        return 2;
    }
    if (const char* text = std::getenv("CARVEL_KILL_AFTER_WRITE")) {
        kill_after = std::atol(text);
    }
    carvel::InstanceSpec spec =
        carvel::testing::sample_server_spec(argv[1], argv[2], argv[3], argv[4]);
    carvel::ErrorMessage failure = carvel::create_server_instance(spec);
    if (failure) {
        std::fprintf(stderr, "%s\n", failure.get());
        return 1;
    }
    std::printf("writes=%ld\n", writes.load());
    return 0;
}
