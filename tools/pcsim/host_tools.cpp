/*
 * Runs external programs for the rest of pcsim and looks after the temporary folders they work in.
 * run_tool builds the child's environment and arguments, spawns it with stdout on a pipe, drains
 * the pipe to its end, and then collects the exit status and stderr. The steps keep that order,
 * since waiting before reading could leave both processes stuck.
 */
#include "host_tools.hpp"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pcsim {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the real name over the X's in place, so tmpl holds the folder's path
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder in " + tmpl);
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ToolResult run_tool(const std::vector<std::string>& args, bool show_errors) {
    std::vector<std::string> env_text = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("LC_ALL=")) env_text.emplace_back(*e);
    std::vector<char*> envp, argv;
    // Pointers are taken once env_text is complete; a later emplace_back could move the strings
    // and leave them dangling.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_text = args;
    for (auto& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) throw std::runtime_error("cannot make a pipe for " + args[0]);
    // stderr goes to a file of its own, read when the tool has ended: a
    // second pipe could fill while stdout's is read.
    char err_name[] = "/tmp/pcsim-stderr-XXXXXX";
    int err_fd = show_errors ? -1 : mkstemp(err_name);
    // The unlinked file lives on through its descriptor, so it needs no cleanup.
    if (err_fd >= 0) unlink(err_name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    else if (!show_errors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, the read loop below would never see the end of the pipe.
    close(pipe_fd[1]);
    if (err != 0) {
        close(pipe_fd[0]);
        if (err_fd >= 0) close(err_fd);
        throw std::runtime_error("cannot run " + args[0] + ": " + std::strerror(err));
    }
    ToolResult r;
    char buf[4096];
    for (ssize_t n; (n = read(pipe_fd[0], buf, sizeof buf)) > 0;) r.out.append(buf, std::size_t(n));
    close(pipe_fd[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A tool killed by a signal gives -1.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (err_fd >= 0) {
        // The child wrote through the same file offset, which now stands at the end.
        lseek(err_fd, 0, SEEK_SET);
        for (ssize_t n; (n = read(err_fd, buf, sizeof buf)) > 0;) r.err.append(buf, std::size_t(n));
        close(err_fd);
    }
    return r;
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "";
    while (!dirs.empty()) {
        std::size_t colon = dirs.find(':');
        fs::path dir(std::string(dirs.substr(0, colon)));
        if (::access((dir / name).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace pcsim
