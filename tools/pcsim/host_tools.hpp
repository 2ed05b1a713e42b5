#pragma once
// What pcsim needs of the host around a run: a temporary folder that goes
// with its owner, and host tools (mtools, sha256sum, the C: script) run
// without a shell.
#include <filesystem>
#include <string>
#include <vector>

namespace pcsim {

// A folder of its own under the temporary directory, removed with all in it
// when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;  // what it wrote to stderr, unless that was shown
};

// Runs one command (args[0] found on PATH) and takes what it writes to
// stdout; its complaints (stderr) are kept in `err` unless `show_errors`
// puts them on pcsim's own stderr. mtools
// run so read a FAT whose geometry fields disagree with the image's size
// (MTOOLS_SKIP_CHECK), and LC_ALL=C.UTF-8 keeps mdir's columns and dates
// in one form while a name with a character of the diskette's code page
// (mtools' default, 850) comes through as that character, not as "_".
// Throws std::runtime_error when the command cannot be started.
ToolResult run_tool(const std::vector<std::string>& args, bool show_errors = false);

// Whether `name` is a program on PATH.
bool on_path(const std::string& name);

}  // namespace pcsim
