#include "ddrescue_map.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace emupc {
namespace {

// A number as ddrescue writes them: hex with "0x", octal with "0", decimal.
bool parse_position(const std::string& word, uint64_t& value) {
    int base = 10;
    std::string_view t = word;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        base = 16;
        t.remove_prefix(2);
    } else if (t.size() > 1 && t.front() == '0') {
        base = 8;
        t.remove_prefix(1);
    }
    auto [at, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
    return ec == std::errc() && at == t.data() + t.size() && !t.empty();
}

}  // namespace

FaultMap read_ddrescue_map(const std::filesystem::path& path, const Geometry& geometry) {
    // A folder opens as a stream that reads nothing.
    if (std::filesystem::is_directory(path))
        throw FaultMapError("ddrescue mapfile " + path.string() + " is a directory");
    std::ifstream in(path);
    if (!in) throw FaultMapError("cannot read ddrescue mapfile " + path.string());
    // A sector that no block touches stays NonTried: a mapfile of a shorter
    // area, or a gap between blocks, leaves it not finished either.
    SectorStates states(geometry);
    std::vector<unsigned> line_of(states.size(), 0);  // the block line that set it
    const uint32_t total = uint32_t(states.size());
    std::string line;
    bool status_line = true;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        std::string origin = path.string() + ":" + std::to_string(number);
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string pos_word, size_word, status;
        if (!(words >> pos_word)) continue;
        uint64_t pos = 0, size = 0;
        if (status_line) {
            // current_pos current_status [current_pass]
            if (!parse_position(pos_word, pos) || !(words >> status) || status.size() != 1)
                throw FaultMapError(origin + ": not a ddrescue status line (pos status pass)");
            status_line = false;
            continue;
        }
        std::string rest;
        std::optional<SectorState> state;
        if (!parse_position(pos_word, pos) || !(words >> size_word) ||
            !parse_position(size_word, size) || !(words >> status) || status.size() != 1 ||
            !(state = ddrescue_state(status[0])) || (words >> rest))
            throw FaultMapError(origin + ": not a ddrescue block line (pos size status)");
        if (size == 0) continue;
        if (pos >= geometry.bytes() || size > geometry.bytes() - pos)
            throw FaultMapError(origin + ": the block reaches past the diskette's " +
                                std::to_string(geometry.bytes()) + " bytes");
        uint64_t first = pos / kSectorBytes, last = (pos + size - 1) / kSectorBytes;
        // Where two blocks touch one sector, one not finished leaves it so.
        for (uint64_t s = first; s <= last; ++s)
            if (line_of[s] == 0 || states.at(uint32_t(s)) == SectorState::Finished) {
                states.set(uint32_t(s), *state);
                line_of[s] = number;
            }
    }
    if (status_line) throw FaultMapError(path.string() + ": no ddrescue status line");
    FaultMap map;
    for (uint32_t s = 0; s < total; ++s) {
        if (states.at(s) == SectorState::Finished) continue;
        std::string origin = line_of[s] ? path.string() + ":" + std::to_string(line_of[s])
                                        : path.string() + " (no block)";
        map.add({geometry.chs_of(s), {int13::kCrc, -1}, origin});
    }
    return map;
}

SectorStates sector_outcomes(const std::vector<DiskRequest>& log, const Geometry& g) {
    SectorStates out(g);
    for (const DiskRequest& r : log) {
        uint8_t f = r.function();
        if (r.in.dl() != 0 || (f != int13::kRead && f != int13::kVerify)) continue;
        Chs first = r.chs();
        unsigned done = r.carry ? (r.result_ax & 0xFF) : r.in.al();
        for (unsigned k = 0; k < done; ++k)
            if (auto at = g.along_track(first, k)) out.set(*at, SectorState::Finished);
        uint8_t status = uint8_t(r.result_ax >> 8);
        bool sector_failed = status == int13::kCrc || status == int13::kNotFound ||
                             status == int13::kAddressMark;
        auto at = g.along_track(first, done);
        if (r.carry && sector_failed && at && out.at(*at) != SectorState::Finished)
            out.set(*at, SectorState::BadSector);
    }
    return out;
}

std::string ddrescue_mapfile(const SectorStates& states, const std::string& tool) {
    // A sector a filter answered from memory never reached the drive:
    // ddrescue has not tried it.
    auto state = [&](uint32_t i) {
        SectorState s = states.at(i);
        return s == SectorState::FromMemory ? SectorState::NonTried : s;
    };
    bool untried = false;
    for (uint32_t i = 0; i < states.size(); ++i) untried |= state(i) == SectorState::NonTried;
    std::string text = "# Mapfile. Created by " + tool + "\n";
    char line[80];
    // The run is over: "finished" unless sectors are left to try.
    text += "# current_pos  current_status  current_pass\n";
    std::snprintf(line, sizeof line, "0x%08llX     %c               1\n", 0ULL,
                  char(untried ? SectorState::NonTried : SectorState::Finished));
    text += line;
    text += "#      pos        size  status\n";
    for (uint32_t i = 0; i < states.size();) {
        uint32_t j = i;
        while (j < states.size() && state(j) == state(i)) ++j;
        std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n",
                      (unsigned long long)(i * kSectorBytes),
                      (unsigned long long)((j - i) * kSectorBytes), char(state(i)));
        text += line;
        i = j;
    }
    return text;
}

}  // namespace emupc
