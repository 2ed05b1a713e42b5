#include "ddrescue_map.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace emupc {
namespace {

constexpr uint64_t kSectorBytes = 512;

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

Chs chs_at(uint64_t index, const Geometry& g) {
    return {uint16_t(index / g.sectors / g.heads), uint8_t(index / g.sectors % g.heads),
            uint8_t(index % g.sectors + 1)};
}

}  // namespace

FaultMap read_ddrescue_map(const std::filesystem::path& path, const Geometry& geometry) {
    // A folder opens as a stream that reads nothing.
    if (std::filesystem::is_directory(path))
        throw FaultMapError("ddrescue mapfile " + path.string() + " is a directory");
    std::ifstream in(path);
    if (!in) throw FaultMapError("cannot read ddrescue mapfile " + path.string());
    FaultMap map;
    const uint64_t total = geometry.bytes() / kSectorBytes;
    std::string line;
    bool status_line = true;
    // The sectors some block touches: one that none does is not finished
    // either (a mapfile of a shorter area, a gap between blocks).
    std::vector<bool> covered(total, false);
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
        if (!parse_position(pos_word, pos) || !(words >> size_word) ||
            !parse_position(size_word, size) || !(words >> status) || status.size() != 1 ||
            std::string("+-*/?").find(status[0]) == std::string::npos || (words >> rest))
            throw FaultMapError(origin + ": not a ddrescue block line (pos size status)");
        if (size == 0) continue;
        uint64_t first = pos / kSectorBytes, last = (pos + size - 1) / kSectorBytes;
        if (last >= total)
            throw FaultMapError(origin + ": the block reaches past the diskette's " +
                                std::to_string(geometry.bytes()) + " bytes");
        for (uint64_t s = first; s <= last; ++s) covered[s] = true;
        if (status[0] == '+') continue;
        for (uint64_t s = first; s <= last; ++s) {
            Chs at = chs_at(s, geometry);
            // A sector that two blocks touch (both not finished) fails once.
            if (!map.find(at)) map.add({at, {int13::kCrc, -1}, origin});
        }
    }
    if (status_line) throw FaultMapError(path.string() + ": no ddrescue status line");
    for (uint64_t s = 0; s < total; ++s)
        if (!covered[s]) map.add({chs_at(s, geometry), {int13::kCrc, -1}, path.string() + " (no block)"});
    return map;
}

std::vector<char> sector_outcomes(const std::vector<DiskRequest>& log, const Geometry& g) {
    std::vector<char> out(g.bytes() / kSectorBytes, '?');
    auto index = [&](Chs at) -> std::ptrdiff_t {
        if (at.cylinder >= g.cylinders || at.head >= g.heads || at.sector == 0 ||
            at.sector > g.sectors)
            return -1;
        return std::ptrdiff_t((std::size_t(at.cylinder) * g.heads + at.head) * g.sectors +
                              at.sector - 1);
    };
    for (const DiskRequest& r : log) {
        uint8_t f = r.function();
        if (r.in.dl() != 0 || (f != int13::kRead && f != int13::kVerify)) continue;
        Chs at = r.chs();
        unsigned done = r.carry ? (r.result_ax & 0xFF) : r.in.al();
        for (unsigned k = 0; k < done; ++k) {
            auto i = index({at.cylinder, at.head, uint8_t(at.sector + k)});
            if (i >= 0) out[std::size_t(i)] = '+';
        }
        uint8_t status = uint8_t(r.result_ax >> 8);
        bool sector_failed = status == int13::kCrc || status == int13::kNotFound ||
                             status == int13::kAddressMark;
        if (r.carry && sector_failed) {
            auto i = index({at.cylinder, at.head, uint8_t(at.sector + done)});
            if (i >= 0 && out[std::size_t(i)] != '+') out[std::size_t(i)] = '-';
        }
    }
    return out;
}

std::string ddrescue_mapfile(const std::vector<char>& outcomes, const std::string& tool) {
    std::string text = "# Mapfile. Created by " + tool + "\n";
    bool untried = false;
    for (char c : outcomes) untried |= c == '?';
    char line[80];
    // The run is over: "finished" unless sectors are left to try.
    text += "# current_pos  current_status  current_pass\n";
    std::snprintf(line, sizeof line, "0x%08llX     %c               1\n", 0ULL,
                  untried ? '?' : '+');
    text += line;
    text += "#      pos        size  status\n";
    for (std::size_t i = 0; i < outcomes.size();) {
        std::size_t j = i;
        while (j < outcomes.size() && outcomes[j] == outcomes[i]) ++j;
        std::snprintf(line, sizeof line, "0x%08llX  0x%08llX  %c\n",
                      (unsigned long long)(i * kSectorBytes),
                      (unsigned long long)((j - i) * kSectorBytes), outcomes[i]);
        text += line;
        i = j;
    }
    return text;
}

}  // namespace emupc
