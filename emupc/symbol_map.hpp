#pragma once
// The symbol map that NASM writes beside each DOS program: the offset of
// every label and the value of every constant, so that tests and benchmarks
// never repeat them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace emupc {

class SymbolMap {
public:
    static SymbolMap load(const std::filesystem::path& path);

    bool has(const std::string& name) const { return symbols_.count(name) != 0; }
    // The label's offset in its section (its address when the section starts at 0).
    uint32_t operator[](const std::string& name) const;
    // Every label and constant by name.
    const std::map<std::string, uint32_t>& symbols() const { return symbols_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::map<std::string, uint32_t> symbols_;
};

}  // namespace emupc
