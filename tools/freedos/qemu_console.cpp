// The QEMU side of the real-DOS runs: see qemu_console.hpp.
#include "qemu_console.hpp"

#include "qemu_monitor.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

namespace freedos {

namespace {

constexpr int kRetypeMs = 250;
constexpr const char* kSavedLine = "Machine saved here.";  // RESUMED's

constexpr const char* kDebugExitDevice = "isa-debug-exit,iobase=0x501";

// A file descriptor that is closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(-1); }
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct PipeEnds {
    Fd read, write;
};

PipeEnds make_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

// QEMU as a child process, its COM1 on two pipes; killed if still running
// when the object goes.
class Qemu {
public:
    explicit Qemu(const std::vector<std::string>& args) {
        PipeEnds in = make_pipe(), out = make_pipe();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid_ == 0) {
            ::dup2(in.read.get(), STDIN_FILENO);
            ::dup2(out.write.get(), STDOUT_FILENO);
            ::dup2(out.write.get(), STDERR_FILENO);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            std::fprintf(stderr, "dosboot: cannot start %s: %s\n", argv[0], std::strerror(errno));
            ::_exit(127);
        }
        to_guest_ = std::move(in.write);
        from_guest_ = std::move(out.read);
    }
    Qemu(const Qemu&) = delete;
    Qemu& operator=(const Qemu&) = delete;
    ~Qemu() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    int output() const { return from_guest_.get(); }
    void type(char key) {
        if (::write(to_guest_.get(), &key, 1) != 1)
            throw std::runtime_error("the guest's console no longer takes keys");
    }
    // Waits for QEMU to end once its output has closed; its wait status.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    Fd to_guest_, from_guest_;
};

// QEMU 7.2 reads and writes a migration file only through a shell command:
// the path goes in single quotes, each quote of its own closed, escaped and
// opened again, so that no path is read as shell words.
std::string shell_quoted(const std::string& path) {
    std::string quoted = "'";
    for (char ch : path) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}

std::vector<std::string> qemu_command(const BootOptions& o) {
    std::vector<std::string> args = {"qemu-system-i386", "-display", "none", "-serial", "stdio",
                                     "-monitor", "none", "-no-reboot", "-m", "8",
                                     "-device", kDebugExitDevice, "-boot", o.boot};
    if (!o.floppy.empty() && o.floppy_type.empty()) {
        args.push_back("-drive");
        args.push_back("file=" + o.floppy + ",if=floppy,format=raw,index=0");
    } else if (!o.floppy.empty()) {
        // A drive of a chosen type: the image as a drive of its own, put
        // into a floppy drive of that type as A:.
        args.insert(args.end(), {"-drive", "if=none,id=floppya,format=raw,file=" + o.floppy, "-device",
                                 "floppy,unit=0,drive=floppya,drive-type=" + o.floppy_type});
    }
    if (!o.floppy_b.empty()) {
        args.push_back("-drive");
        args.push_back("file=" + o.floppy_b + ",if=floppy,format=raw,index=1");
    }
    if (!o.disk.empty()) {
        args.push_back("-drive");
        args.push_back("file=" + o.disk + ",if=ide,format=raw,index=0");
    }
    if (!o.disk_d.empty()) {
        args.push_back("-drive");
        args.push_back("file=" + o.disk_d + ",if=ide,format=raw,index=1");
    }
    if (!o.resume.empty()) {
        args.push_back("-incoming");
        args.push_back("exec:cat " + shell_quoted(o.resume));
    }
    return args;
}

// DOS's critical-error question at the end of the console text, and perhaps
// a blank: FreeDOS asks "(A)bort, (I)gnore, (R)etry, (F)ail?", MS-DOS
// "Abort, Retry, Fail?" or "Abort, Retry, Ignore, Fail?" (without Ignore
// where the error cannot be ignored, such as a failed boot sector).
struct Question {
    std::size_t line = std::string::npos;  // where its line begins; npos: none asked
    std::string offered;                   // the answers' letters, as the line gives them
};

Question critical_error_question(const std::string& console) {
    std::size_t end = console.find_last_not_of(' ');
    if (end == std::string::npos || console[end] != '?') return {};
    std::size_t line = console.find_last_of('\n', end);
    line = line == std::string::npos ? 0 : line + 1;
    std::string last = console.substr(line, end + 1 - line);
    std::string offered;
    for (const char* word : {"Abort", "Ignore", "Retry", "Fail"}) {
        std::string w = word;
        std::size_t at = last.find(w.substr(1));  // "(A)bort" and "Abort" alike
        if (at != std::string::npos && at > 0 && (last[at - 1] == w[0] || last[at - 1] == ')'))
            offered += w[0];
    }
    bool asks = offered.find('A') != std::string::npos && offered.find('R') != std::string::npos &&
                offered.size() >= 3;
    return asks ? Question{line, offered} : Question{};
}

// The letter typed at a question: the one asked for when the question
// offers it, else Fail, else Ignore, else Abort. MS-DOS asks again at once
// after a letter it does not offer, so typing it would ask for ever.
char answer_for(const Question& q, char wanted) {
    for (char c : {wanted, 'F', 'I', 'A'})
        if (q.offered.find(c) != std::string::npos) return c;
    return wanted;
}

// Saves the machine, which QEMU runs, to FILE through its monitor.
void save_machine(QemuMonitor& monitor, const std::string& file) {
    // the monitor's string argument escapes its own backslashes and quotes
    std::string uri;
    for (char ch : "exec:cat > " + shell_quoted(file)) {
        if (ch == '\\' || ch == '"') uri += '\\';
        uri += ch;
    }
    std::string answer = monitor.command("migrate \"" + uri + "\"");
    for (;;) {
        std::string state = monitor.command("info migrate");
        if (state.find("Migration status: completed") != std::string::npos) return;
        if (state.find("Migration status: failed") != std::string::npos ||
            state.find("Migration status: cancelled") != std::string::npos)
            throw std::runtime_error("QEMU could not save the machine to " + file + ": " + answer);
        ::usleep(2000);
    }
}

// The line RESUMED waits for: the host's date and time, YYYYMMDDhhmmss, and
// a CR, which DOS's clock takes on.
std::string resume_line() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    return std::string(stamp) + "\r";
}

// Waits until the machine resumed from its file runs; throws at the deadline.
void await_running(QemuMonitor& monitor, std::chrono::steady_clock::time_point deadline) {
    while (monitor.command("info status").find("VM status: running") == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error("the saved machine did not run again within the time limit");
        ::usleep(2000);
    }
}

}  // namespace

BootResult boot(const BootOptions& o) {
    std::ofstream transcript(o.transcript, std::ios::binary);
    if (!transcript) throw std::runtime_error("cannot write " + o.transcript);
    std::vector<std::string> args = qemu_command(o);
    std::optional<QemuMonitor> monitor;
    if (!o.save.empty() || !o.resume.empty()) {
        monitor.emplace();
        std::vector<std::string> more = monitor->args();
        args.insert(args.end(), more.begin(), more.end());
        // the monitor is on the socket, not "none"
        auto none = std::find(args.begin(), args.end(), "-monitor");
        args.erase(none, none + 2);
    }
    Qemu qemu(args);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
    if (!o.resume.empty()) {
        monitor->connect(deadline);
        await_running(*monitor, deadline);
        for (char c : resume_line()) qemu.type(c);
    }
    if (!o.save.empty()) monitor->connect(deadline);
    std::string console;
    // where the last question answered begins: a question that arrives in
    // pieces ("...(F)ail?", then " ") is answered once
    std::size_t answered = std::string::npos;
    char typed = o.answer;
    int answers = 0, instead = 0;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            transcript.flush();
            return {kStatusTimeLimit, answers, instead,
                    "the run did not end within " + std::to_string(o.seconds) +
                        " s; transcript in " + o.transcript};
        }
        // A key typed before DOS reads the answer can be lost: while the
        // question answered is still the last thing on the console and the
        // console stays silent, the answer is typed again.
        bool waiting = answered != std::string::npos && critical_error_question(console).line == answered;
        int wait_ms = waiting ? std::min<int>(kRetypeMs, int(left.count())) : int(left.count());
        pollfd p{qemu.output(), POLLIN, 0};
        int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 && waiting) qemu.type(typed);
        if (ready <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(qemu.output(), buf, sizeof buf);
        if (n <= 0) break;
        transcript.write(buf, n);
        transcript.flush();
        if (o.echo) {
            // the line ends that CTTY and the first prompts leave before
            // any text are not echoed
            std::size_t from = 0;
            if (console.find_first_not_of("\r\n") == std::string::npos)
                while (from < std::size_t(n) && (buf[from] == '\r' || buf[from] == '\n')) ++from;
            std::fwrite(buf + from, 1, std::size_t(n) - from, o.echo);
            std::fflush(o.echo);
        }
        console.append(buf, std::size_t(n));
        if (!o.save.empty() && console.find(kSavedLine) != std::string::npos) {
            save_machine(*monitor, o.save);
            return {0, answers, instead, ""};
        }
        Question question = critical_error_question(console);
        if (question.line != std::string::npos && question.line != answered) {
            typed = answer_for(question, o.answer);
            qemu.type(typed);
            answered = question.line;
            ++answers;
            if (typed != o.answer) ++instead;
        }
    }
    int status = qemu.wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) % 2 == 1)
        return {WEXITSTATUS(status) / 2, answers, instead, ""};
    return {kStatusQemuFailed, answers, instead,
            "QEMU ended without the guest's end of run (wait status " + std::to_string(status) +
                "); transcript in " + o.transcript};
}


}  // namespace freedos
