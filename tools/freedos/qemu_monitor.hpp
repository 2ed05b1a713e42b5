#pragma once
// QEMU's human monitor on a Unix socket of its own, for the runs that save
// the machine once it has booted and for those that resume it (see
// qemu_console.hpp): the socket lives in a folder of its own, made with
// the monitor and removed with it.
#include <chrono>
#include <string>
#include <vector>

namespace freedos {

class QemuMonitor {
public:
    QemuMonitor();
    ~QemuMonitor();
    QemuMonitor(const QemuMonitor&) = delete;
    QemuMonitor& operator=(const QemuMonitor&) = delete;

    // QEMU's arguments that put the monitor on the socket.
    std::vector<std::string> args() const;
    // Connects once QEMU listens; throws std::runtime_error at the deadline.
    void connect(std::chrono::steady_clock::time_point deadline);
    // Runs one command and returns what the monitor answered, up to its
    // next prompt.
    std::string command(const std::string& text);

private:
    std::string reply();
    std::string dir_, path_;
    int fd_ = -1;
};

}  // namespace freedos
