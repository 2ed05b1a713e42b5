/*
 * Reads sector faults from text and keeps them so that a sector can be looked up. A file is cut
 * into words, and each goes through parse and then add; text that cannot be read, or a sector
 * given twice, throws FaultMapError. The entries stay in the order they were added, while index_
 * maps a sector to its position. Entries are not removed, so the positions hold.
 */
#include "fault_map.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace emupc {
namespace {

// Reads a whole number in `base` from the front of `text` and drops it;
// false when there is none (or one beyond 64 bits).
bool take_number(std::string_view& text, uint64_t& value, int base = 10) {
    // On failure `text` keeps its characters; a sign or a blank in front counts as no number.
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || at == text.data()) return false;
    text.remove_prefix(std::size_t(at - text.data()));
    return true;
}

bool take_char(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

std::string where(const std::string& origin) { return origin.empty() ? "" : origin + ": "; }

std::string place(Chs at) {
    return std::to_string(at.cylinder) + "/" + std::to_string(at.head) + "/" +
           std::to_string(at.sector);
}

}  // namespace

FaultEntry FaultMap::parse(std::string_view text, std::string origin) {
    std::string_view t = text;
    uint64_t c = 0, h = 0, s = 0, st = 0, n = 0;
    auto bad = [&](const std::string& why) {
        return FaultMapError(where(origin) + "bad fault \"" + std::string(text) + "\": " + why);
    };
    if (!(take_number(t, c) && take_char(t, '/') && take_number(t, h) && take_char(t, '/') &&
          take_number(t, s) && take_char(t, ':')))
        throw bad("expected C/H/S:ST[:N], nothing after it");
    std::string_view status = t.substr(0, t.find(':'));
    if (status.empty() || status.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        throw bad("\"" + std::string(status) + "\" is not a status in hex (01 to FF)");
    // The result needs no check: digits beyond 64 bits stay in `t`, and the test for leftover text
    // below refuses them.
    take_number(t, st, 16);
    bool counted = take_char(t, ':');
    if ((counted && !take_number(t, n)) || !t.empty()) throw bad("expected C/H/S:ST[:N], nothing after it");
    // Compared while still 64 bits wide, since the casts below would turn cylinder 65536 into 0.
    if (c > 1023 || h > 255 || s == 0 || s > 63 || st == 0 || st > 0xFF ||
        (counted && (n < 1 || n > kMaxFailures)))
        throw FaultMapError(where(origin) + "fault \"" + std::string(text) +
                            "\" is out of range (C 0-1023, H 0-255, S 1-63, ST 01-FF, N 1-" +
                            std::to_string(kMaxFailures) + ")");
    // "0/1/5:10:3" gives cylinder 0, head 1, sector 5, status 10h and 3 failures; without ":3" the
    // count is -1.
    return {{uint16_t(c), uint8_t(h), uint8_t(s)},
            {uint8_t(st), counted ? int(n) : -1},
            std::move(origin)};
}

FaultMap FaultMap::read_file(const std::filesystem::path& path) {
    // On Linux a directory can open as a stream and then yield no lines, which would pass for an
    // empty map.
    if (std::filesystem::is_directory(path))
        throw FaultMapError("fault map " + path.string() + " is a directory");
    std::ifstream in(path);
    if (!in) throw FaultMapError("cannot read fault map " + path.string());
    FaultMap map;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        // An editor may put a UTF-8 byte-order mark in front of the first line.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // Extraction skips white space, so the CR of a CR LF end vanishes and a blank line adds
        // nothing.
        std::istringstream words(line);
        std::string w;
        while (words >> w) map.add(parse(w, path.string() + ":" + std::to_string(number)));
    }
    return map;
}

void FaultMap::add(FaultEntry entry) {
    if (const FaultEntry* old = find(entry.at))
        throw FaultMapError(where(entry.origin) + "sector " + place(entry.at) +
                            " is given twice, first at " + old->origin);
    // Taken before the push, when the size is the new entry's position.
    index_[entry.at] = entries_.size();
    entries_.push_back(std::move(entry));
}

// Stops at the first sector already present, keeping those added before it.
void FaultMap::add_all(const FaultMap& other) {
    for (const FaultEntry& e : other.entries_) add(e);
}

void FaultMap::set(FaultEntry entry) {
    auto it = index_.find(entry.at);
    if (it == index_.end()) return add(std::move(entry));
    // Overwrites in place, so index_ needs no change.
    entries_[it->second] = std::move(entry);
}

// The pointer leads into entries_, so a later add may invalidate it.
const FaultEntry* FaultMap::find(Chs at) const {
    auto it = index_.find(at);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

}  // namespace emupc
