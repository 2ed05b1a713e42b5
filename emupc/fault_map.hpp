#pragma once
// The sectors of drive A: that fail, wherever they come from: a fault given
// on pcsim's command line ("C/H/S:ST[:N]"), a fault map file (one such
// fault a line, "#" comments), the errors an archival image records, or the
// bad areas of a GNU ddrescue mapfile. The emulated drive, pcsim and the
// real-DOS bench read them through this one type; each entry keeps where it
// came from, so that an error can name the file and the line.
#include "int13.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace emupc {

struct SectorFault {
    uint8_t status = int13::kCrc;  // AH handed back while the sector fails
    int failures = -1;             // accesses that fail before it reads; -1 = always
};

// Where a fault comes from: what the user gave (-f, -F), what an image
// records, or a ddrescue mapfile's areas not finished. The rescue report
// tells them apart: the last two are what is known of the diskette itself.
enum class FaultSource : uint8_t { Given, Recorded, Mapfile };

struct FaultEntry {
    Chs at;
    SectorFault fault;
    std::string origin{};  // "FILE:LINE", "-f C/H/S:ST", "FILE (recorded)" ...
    FaultSource source = FaultSource::Given;
};

// A fault that cannot be read or that contradicts another one; the message
// names where it was given.
class FaultMapError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FaultMap {
public:
    static constexpr uint32_t kMaxFailures = 65'535;

    // One fault "C/H/S:ST[:N]" (C, H, S and N decimal, ST hex, 01-FF).
    static FaultEntry parse(std::string_view text, std::string origin);
    // A fault map file: faults separated by blanks or line ends, "#" to the
    // end of the line a comment, CR LF line ends and a UTF-8 byte-order mark
    // taken as an editor leaves them.
    static FaultMap read_file(const std::filesystem::path& path);

    // Adds one fault; a sector given twice is refused with both origins.
    void add(FaultEntry entry);
    void add_all(const FaultMap& other);
    // Adds one fault, or replaces the one at the same sector (a fault the
    // user gives overrides what an image records).
    void set(FaultEntry entry);

    const std::vector<FaultEntry>& entries() const { return entries_; }
    const FaultEntry* find(Chs at) const;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<FaultEntry> entries_;
    std::map<Chs, std::size_t> index_;
};

}  // namespace emupc
