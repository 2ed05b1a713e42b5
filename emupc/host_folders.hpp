#pragma once
// Where the emulated DOS finds the programs it starts: host folders, looked
// in one after another for the last component of a DOS path.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace emupc {

class HostFolders {
public:
    void add(std::filesystem::path dir) { dirs_.push_back(std::move(dir)); }
    // The host file for `dos_path`: its last component is looked up, case
    // insensitively, in the folders in turn; a name without an extension
    // as a .COM first, then as an .EXE.
    std::optional<std::filesystem::path> find(const std::string& dos_path) const;

private:
    std::vector<std::filesystem::path> dirs_;
};

// The path DOS gives a program found on the host, as "C:\TRKSWAP.EXE".
std::string dos_path_of(const std::filesystem::path& host_file);
// The name a memory control block carries for the program at `dos_path`,
// as "TRKSWAP".
std::string block_name_of(const std::string& dos_path);

}  // namespace emupc
