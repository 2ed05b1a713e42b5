/*
 * Matches DOS paths to host files by their last component alone; drive and directories play no
 * part.
 */
#include "host_folders.hpp"

#include <cctype>

namespace emupc {
namespace {

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string last_component(const std::string& path) {
    // The colon counts as a separator too, so "A:FOO.COM" yields "FOO.COM".
    auto at = path.find_last_of("\\/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

std::optional<std::filesystem::path> HostFolders::find(const std::string& dos_path) const {
    std::string want = upper(last_component(dos_path));
    if (want.empty()) return std::nullopt;
    std::vector<std::string> names{want};
    if (want.find('.') == std::string::npos) names = {want + ".COM", want + ".EXE"};
    // With names in the outer loop, a .COM in the last folder beats an .EXE in the first.
    for (const auto& name : names)
        for (const auto& dir : dirs_) {
            // With ec, a folder that cannot be opened gives an empty iteration instead of an
            // exception, and the search goes on.
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
                if (entry.is_regular_file() && upper(entry.path().filename().string()) == name)
                    return entry.path();
        }
    return std::nullopt;
}

std::string dos_path_of(const std::filesystem::path& host_file) {
    return "C:\\" + upper(host_file.filename().string());
}

std::string block_name_of(const std::string& dos_path) {
    std::string name = last_component(dos_path);
    return name.substr(0, name.find('.'));
}

}  // namespace emupc
