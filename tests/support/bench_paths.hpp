#pragma once
// Where the build put the DOS programs, their symbol maps and the guest
// fixtures, and a machine that finds them all.
#include "emupc/machine.hpp"
#include "emupc/symbol_map.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace testbench {

inline std::filesystem::path dos_dir() { return DOS_DIR; }
inline std::filesystem::path fixture_dir() { return FIXTURE_DIR; }

inline emupc::SymbolMap program_map(const std::string& stem) {
    return emupc::SymbolMap::load(dos_dir() / (stem + ".map"));
}
inline emupc::SymbolMap fixture_map(const std::string& stem) {
    return emupc::SymbolMap::load(fixture_dir() / (stem + ".map"));
}

// A machine with the programs and fixtures on its search path, COMSPEC at
// the fixture command interpreter.
inline std::unique_ptr<emupc::Machine> make_machine(emupc::MachineOptions options = {}) {
    auto m = std::make_unique<emupc::Machine>(options);
    m->dos().add_search_dir(dos_dir());
    m->dos().add_search_dir(fixture_dir());
    m->dos().set_env("PATH", "C:\\");
    m->dos().set_env("COMSPEC", "C:\\CMD.COM");
    return m;
}

}  // namespace testbench
