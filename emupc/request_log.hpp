#pragma once
// The log BADSECT (tests/fixtures/badsect.asm) keeps of the requests that
// reach drive A: below the programs under test and writes with /W: one
// LOGREC a request, AX, CX and DX as the requester gave them, each a word,
// low byte first.
#include "registers.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace emupc {

inline constexpr std::size_t kLogRecordBytes = 6;  // LOGREC_size

// Each request of the log as registers (AX, CX, DX; the rest zero).
std::vector<Registers> read_request_log(const std::filesystem::path& path);

// One request as "AH AL C/H/S" (AH in hex, the rest in decimal).
std::string describe_request(const Registers& r);

}  // namespace emupc
