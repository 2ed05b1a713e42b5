// QEMU's monitor on a Unix socket: see qemu_monitor.hpp.
#include "qemu_monitor.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace freedos {

namespace {

// The trailing blank counts: reply() compares all seven characters with the end of what it has
// read.
constexpr const char* kPrompt = "(qemu) ";
constexpr auto kRetry = std::chrono::milliseconds(2);

}  // namespace

QemuMonitor::QemuMonitor() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp then overwrites the six X's in place, so pattern
    // ends up holding the real folder name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dosboot.XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    dir_ = pattern;
    path_ = dir_ + "/monitor";
    // A path that fills sun_path leaves no room for the final NUL, and connect() would cut it
    // short.
    if (path_.size() >= sizeof(sockaddr_un{}.sun_path))
        throw std::runtime_error("the monitor's socket path is too long: " + path_);
}

QemuMonitor::~QemuMonitor() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> QemuMonitor::args() const {
    return {"-monitor", "unix:" + path_ + ",server,nowait"};
}

void QemuMonitor::connect(std::chrono::steady_clock::time_point deadline) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    for (;;) {
        // Each try takes a new socket, since POSIX leaves a socket's state unspecified after a
        // failed connect.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
        ::close(fd_);
        // Keeps the destructor from closing this descriptor again if the deadline throws.
        fd_ = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("QEMU's monitor did not answer at " + path_);
        std::this_thread::sleep_for(kRetry);
    }
    // Left unread, the greeting's prompt would end the first command's reply too early.
    reply();  // the greeting, up to the first prompt
}

std::string QemuMonitor::command(const std::string& text) {
    std::string line = text + "\n";
    if (::write(fd_, line.data(), line.size()) != ssize_t(line.size()))
        throw std::runtime_error("QEMU's monitor no longer takes commands");
    return reply();
}

std::string QemuMonitor::reply() {
    std::string got;
    char buf[4096];
    // Tests the end of all text so far, as a prompt can arrive split, say "(qe" and then "mu) ".
    while (got.size() < std::strlen(kPrompt) || got.compare(got.size() - std::strlen(kPrompt), std::string::npos, kPrompt) != 0) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("QEMU's monitor closed");
        got.append(buf, std::size_t(n));
    }
    return got;
}

}  // namespace freedos
