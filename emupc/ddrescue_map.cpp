/*
 * Converts between ddrescue mapfiles and the emulator's per-sector view of a diskette. Reading
 * goes in two stages: the text is parsed into byte-range blocks that remember their line number,
 * then the blocks are laid over a geometry to give sector states or a fault map. The other
 * direction starts from the drive's request log, reduces it to one outcome per sector and prints
 * those outcomes as a mapfile. Malformed lines, and blocks that do not fit the diskette, are
 * reported as FaultMapError with the path and line.
 */
#include "ddrescue_map.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace emupc {
namespace {

// A number as ddrescue writes them: hex with "0x", octal with "0", decimal.
bool parse_position(const std::string& word, uint64_t& value) {
    // The prefix is stripped here because from_chars does not accept "0x" itself. A lone "0" stays
    // decimal, while "010" is read as octal 8.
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
    // The whole word must be consumed, so "12k" is refused, as are a bare "0x" and a value that
    // overflows 64 bits.
    return ec == std::errc() && at == t.data() + t.size() && !t.empty();
}

}  // namespace

// The sum cannot overflow for blocks from read_ddrescue_mapfile, which clips each size to what is
// left above its position. Without blocks the result is 0.
uint64_t DdrescueMapfile::extent() const {
    uint64_t end = 0;
    for (const DdrescueBlock& b : blocks) end = std::max(end, b.pos + b.size);
    return end;
}

DdrescueMapfile read_ddrescue_mapfile(const std::filesystem::path& path) {
    // A folder opens as a stream that reads nothing.
    if (std::filesystem::is_directory(path))
        throw FaultMapError("ddrescue mapfile " + path.string() + " is a directory");
    std::ifstream in(path);
    if (!in) throw FaultMapError("cannot read ddrescue mapfile " + path.string());
    DdrescueMapfile map{.path = path, .blocks = {}};
    std::string line;
    // The first line that still has words after its comment is removed must be the status line;
    // those after it are blocks.
    bool status_line = true;
    // Blank and comment lines are counted too, so the number matches what an editor shows.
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
        if (!parse_position(pos_word, pos) || !(words >> size_word) || !parse_position(size_word, size) ||
            !(words >> status) || status.size() != 1 || !(state = ddrescue_state(status[0])) || (words >> rest))
            throw FaultMapError(origin + ": not a ddrescue block line (pos size status)");
        // A size past what any position can reach is taken as reaching the
        // end: it reaches past every diskette.
        if (size > UINT64_MAX - pos) size = UINT64_MAX - pos;
        // Empty blocks are dropped, since lay_blocks computes a last byte as pos + size - 1.
        if (size != 0) map.blocks.push_back({pos, size, *state, number});
    }
    if (status_line) throw FaultMapError(path.string() + ": no ddrescue status line");
    return map;
}

namespace {

// The states of the sectors, and the line of the block that set each (0: none).
SectorStates lay_blocks(const DdrescueMapfile& map, const Geometry& geometry, std::vector<unsigned>& line_of) {
    SectorStates states(geometry);
    line_of.assign(states.size(), 0);
    for (const DdrescueBlock& b : map.blocks) {
        // Comparing the size with the room left after pos avoids a sum that could overflow.
        if (b.pos >= geometry.bytes() || b.size > geometry.bytes() - b.pos)
            throw FaultMapError(map.path.string() + ":" + std::to_string(b.line) +
                                ": the block reaches past the diskette's " + std::to_string(geometry.bytes()) +
                                " bytes");
        // Partly covered sectors are included: with 512-byte sectors, a block at 300h of size 200h
        // covers bytes 768 to 1279 and so touches sectors 1 and 2.
        uint64_t first = b.pos / kSectorBytes, last = (b.pos + b.size - 1) / kSectorBytes;
        // Where two blocks touch one sector, one not finished leaves it so.
        for (uint64_t s = first; s <= last; ++s)
            if (line_of[s] == 0 || states.at(uint32_t(s)) == SectorState::Finished) {
                states.set(uint32_t(s), b.state);
                line_of[s] = b.line;
            }
    }
    return states;
}

}  // namespace

SectorStates ddrescue_states(const DdrescueMapfile& map, const Geometry& geometry) {
    std::vector<unsigned> line_of;
    return lay_blocks(map, geometry, line_of);
}

FaultMap ddrescue_faults(const DdrescueMapfile& map, const Geometry& geometry) {
    std::vector<unsigned> line_of;
    SectorStates states = lay_blocks(map, geometry, line_of);
    FaultMap faults;
    // Whatever is not finished, tried or not, becomes a CRC fault, so the emulated drive does not
    // pass it off as good data.
    for (uint32_t s = 0; s < states.size(); ++s) {
        if (states.at(s) == SectorState::Finished) continue;
        std::string origin = line_of[s] ? map.path.string() + ":" + std::to_string(line_of[s])
                                        : map.path.string() + " (no block)";
        faults.add({geometry.chs_of(s), {int13::kCrc, -1}, origin, FaultSource::Mapfile});
    }
    return faults;
}

FaultMap read_ddrescue_map(const std::filesystem::path& path, const Geometry& geometry) {
    return ddrescue_faults(read_ddrescue_mapfile(path), geometry);
}

// Replays the log of drive A: into two marks per sector, read and failed. Sectors that no read or
// verify touched keep the state SectorStates starts with.
SectorStates sector_outcomes(const std::vector<DiskRequest>& log, const Geometry& g) {
    SectorStates out(g);
    std::vector<bool> failed(out.size(), false), read(out.size(), false);
    for (const DiskRequest& r : log) {
        uint8_t f = r.function();
        if (r.in.dl() != 0 || (f != int13::kRead && f != int13::kVerify)) continue;
        Chs first = r.chs();
        // On failure AL holds the sectors completed before the error. A read of 9 that fails with
        // AL = 4 marks the first four as read and blames the fifth.
        unsigned done = r.carry ? (r.result_ax & 0xFF) : r.in.al();
        for (unsigned k = 0; k < done; ++k)
            if (auto at = g.along_track(first, k)) read[g.index_of(*at)] = true;
        uint8_t status = uint8_t(r.result_ax >> 8);
        // Other errors, such as a timeout, say nothing about one particular sector, so none is
        // blamed.
        bool sector_failed = status == int13::kCrc || status == int13::kNotFound || status == int13::kAddressMark;
        if (auto at = g.along_track(first, done); r.carry && sector_failed && at) failed[g.index_of(*at)] = true;
    }
    // A sector with both marks failed in one request and was read in another, hence Recovered.
    for (uint32_t i = 0; i < out.size(); ++i)
        if (read[i]) out.set(i, failed[i] ? SectorState::Recovered : SectorState::Finished);
        else if (failed[i]) out.set(i, SectorState::BadSector);
    return out;
}

std::string ddrescue_mapfile(const SectorStates& states, const std::string& tool) {
    // A sector a filter answered from memory never reached the drive:
    // ddrescue has not tried it. One that read at a later try is finished.
    auto state = [&](uint32_t i) {
        SectorState s = states.at(i);
        return s == SectorState::FromMemory ? SectorState::NonTried
               : s == SectorState::Recovered ? SectorState::Finished
                                             : s;
    };
    // Bad sectors do not count as untried: a run that ended with some is still written as
    // finished.
    bool untried = false;
    for (uint32_t i = 0; i < states.size(); ++i)
        untried |= state(i) == SectorState::NonTried || state(i) == SectorState::NonTrimmed ||
                   state(i) == SectorState::NonScraped;
    std::string text = "# Mapfile. Created by " + tool + "\n";
    char line[80];
    // The run is over: "finished" unless sectors are left to try, trim or scrape.
    text += "# current_pos  current_status  current_pass\n";
    std::snprintf(line, sizeof line, "0x%08llX     %c               1\n", 0ULL,
                  char(untried ? SectorState::NonTried : SectorState::Finished));
    text += line;
    text += "#      pos        size  status\n";
    // Merges neighbours whose written state is equal, so a recovered sector joins the finished
    // ones beside it. With 512-byte sectors, two finished and one bad give a block at 0 of size
    // 400h and one at 400h of size 200h.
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
