// imdmark: marks sectors of an ImageDisk (.IMD) or Extended DSK file as a
// damaged diskette recorded them, to make test images from a sound one
// (dsktrans writes the sound one from a raw image).
//
//   imdmark FILE C/H/S=TYPE ... C/H=GONE ...
//
// TYPE 5 gives the sector a data error (ImageDisk: record type 1 becomes 5,
// 2 becomes 6, the same data "with data error"; Extended DSK: the data
// error bits of its two controller status bytes); TYPE 0 makes it
// unavailable (ImageDisk: its data is dropped; Extended DSK: "no data");
// TYPE 2, Extended DSK only, records it without its address mark, which
// ImageDisk has no way to say. GONE, ImageDisk only, drops the whole track
// C/H, as ImageDisk leaves out a track on which the drive found no sector.
// The file is changed in place.
//
// The ImageDisk layout: a text header ending with 1Ah, then per track the
// mode, cylinder, head (bit 7: a cylinder map follows, bit 6: a head map),
// sector count and size code (sectors of 128 << code bytes), the sector
// numbers, the optional maps, and per sector a record type byte followed
// by the data (types 1, 3, 5, 7), one fill byte (2, 4, 6, 8) or nothing (0).
//
// The Extended DSK layout: a 256-byte disk header (its signature, the
// tracks at 30h, the sides at 31h, from 34h one byte a track: its block's
// length / 256, 0 for a track not there), then the track blocks one after
// the other, each "Track-Info\r\n", the cylinder at 10h, the head at 11h,
// the sector count at 15h and from 18h eight bytes a sector: C, H, R
// (its number), N, the controller's status bytes ST1 and ST2, and the
// length of its data.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

constexpr uint8_t kHeaderEnd = 0x1A;
constexpr std::string_view kSignature = "IMD ";  // every ImageDisk file begins so
constexpr uint8_t kCylinderMap = 0x80, kHeadMap = 0x40, kHeadBits = 0x3F;
constexpr uint8_t kUnavailable = 0, kNoAddressMark = 2, kDataError = 5;
constexpr std::string_view kEdskSignature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr std::string_view kEdskTrackSignature = "Track-Info\r\n";
constexpr std::size_t kEdskHeader = 0x100, kEdskTracks = 0x30, kEdskSides = 0x31,
                      kEdskSizes = 0x34, kEdskSizeUnit = 256;
constexpr std::size_t kEdskCylinder = 0x10, kEdskHead = 0x11, kEdskCount = 0x15,
                      kEdskSectorInfo = 0x18, kEdskInfoBytes = 8;
constexpr std::size_t kEdskR = 2, kEdskSt1 = 4, kEdskSt2 = 5;
// The controller's status bits, as a drive's read of the sector left them.
constexpr uint8_t kSt1MissingAddressMark = 0x01, kSt1NoData = 0x04, kSt1DataError = 0x20,
                  kSt2DataError = 0x20;
constexpr uint8_t kErrorOffset = 4;  // 1-4 "normal" become 5-8 "with data error"

using Place = std::tuple<unsigned, unsigned, unsigned>;

bool whole_data(uint8_t type) { return type % 2 == 1; }

using Track = std::pair<unsigned, unsigned>;

bool begins_with(const std::vector<uint8_t>& bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()) + at, text.size()) == text;
}

void no_sector_left(const std::map<Place, uint8_t>& marks) {
    if (marks.empty()) return;
    auto [c, h, s] = marks.begin()->first;
    throw std::runtime_error("no recorded sector " + std::to_string(c) + "/" + std::to_string(h) +
                             "/" + std::to_string(s));
}

std::vector<uint8_t> mark_edsk(std::vector<uint8_t> d, std::map<Place, uint8_t> marks,
                               const std::set<Track>& gone) {
    if (!gone.empty()) throw std::runtime_error("GONE is for ImageDisk files");
    if (d.size() < kEdskHeader) throw std::runtime_error("the file ends inside its header");
    std::size_t tracks = std::size_t(d[kEdskTracks]) * d[kEdskSides];
    std::size_t block = kEdskHeader;
    for (std::size_t t = 0; t < tracks && kEdskSizes + t < kEdskHeader; ++t) {
        std::size_t length = d[kEdskSizes + t] * kEdskSizeUnit;
        if (length == 0) continue;
        if (block + length > d.size() || !begins_with(d, block, kEdskTrackSignature))
            throw std::runtime_error("track block " + std::to_string(t) + " is not there whole");
        unsigned cylinder = d[block + kEdskCylinder], head = d[block + kEdskHead];
        for (std::size_t k = 0; k < d[block + kEdskCount]; ++k) {
            std::size_t info = block + kEdskSectorInfo + k * kEdskInfoBytes;
            auto m = marks.find({cylinder, head, d[info + kEdskR]});
            if (m == marks.end()) continue;
            if (m->second == kDataError) {
                d[info + kEdskSt1] |= kSt1DataError;
                d[info + kEdskSt2] |= kSt2DataError;
            } else {
                d[info + kEdskSt1] |= m->second == kUnavailable ? kSt1NoData : kSt1MissingAddressMark;
            }
            marks.erase(m);
        }
        block += length;
    }
    no_sector_left(marks);
    return d;
}

std::vector<uint8_t> mark(std::vector<uint8_t> in, std::map<Place, uint8_t> marks,
                          std::set<Track> gone) {
    if (begins_with(in, 0, kEdskSignature)) return mark_edsk(std::move(in), marks, gone);
    if (!begins_with(in, 0, kSignature))
        throw std::runtime_error("not an ImageDisk or Extended DSK file (it begins with neither "
                                 "\"IMD \" nor \"EXTENDED\"); dsktrans -otype imd or -otype edsk "
                                 "makes one");
    for (const auto& [place, type] : marks)
        if (type == kNoAddressMark)
            throw std::runtime_error("ImageDisk records no missing address mark (mark an Extended "
                                     "DSK file)");
    std::vector<uint8_t> out;
    std::size_t i = 0;
    auto need = [&](std::size_t n) {
        if (i + n > in.size()) throw std::runtime_error("the file ends inside a track");
    };
    while (i < in.size() && in[i] != kHeaderEnd) out.push_back(in[i++]);
    need(1);
    out.push_back(in[i++]);
    while (i < in.size()) {
        need(5);
        uint8_t cylinder = in[i + 1], head = in[i + 2], count = in[i + 3], size = in[i + 4];
        std::size_t maps = 1 + !!(head & kCylinderMap) + !!(head & kHeadMap);
        need(5 + maps * count);
        // A track to drop is read through like the others and left out.
        std::size_t track_start = out.size();
        bool drop = gone.erase({cylinder, head & kHeadBits}) > 0;
        out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + 5 + maps * count));
        std::vector<uint8_t> sectors(in.begin() + long(i + 5), in.begin() + long(i + 5 + count));
        i += 5 + maps * count;
        for (uint8_t s : sectors) {
            need(1);
            uint8_t type = in[i++];
            std::size_t body = type == kUnavailable ? 0 : whole_data(type) ? 128u << size : 1;
            need(body);
            auto m = marks.find({cylinder, head & kHeadBits, s});
            if (m != marks.end() && type != kUnavailable) {
                marks.erase(m);
                if (m->second == kUnavailable) {
                    out.push_back(kUnavailable);
                    i += body;
                    continue;
                }
                if (type <= kErrorOffset) type = uint8_t(type + kErrorOffset);
            }
            out.push_back(type);
            out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + body));
            i += body;
        }
        if (drop) out.resize(track_start);
    }
    if (!gone.empty())
        throw std::runtime_error("no recorded track " + std::to_string(gone.begin()->first) + "/" +
                                 std::to_string(gone.begin()->second));
    no_sector_left(marks);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: imdmark FILE C/H/S=TYPE ... C/H=GONE ... (TYPE 5 data error, 0 unavailable,\n"
        "       2 no address mark: Extended DSK only; GONE: ImageDisk only)\n";
    if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        std::map<Place, uint8_t> marks;
        std::set<Track> gone;
        for (int k = 2; k < argc; ++k) {
            unsigned c, h, s, type;
            char end;
            int length = 0;
            if (std::sscanf(argv[k], "%u/%u=GONE%n", &c, &h, &length) == 2 &&
                argv[k][length] == '\0' && length > 0) {
                gone.insert({c, h});
                continue;
            }
            if (std::sscanf(argv[k], "%u/%u/%u=%u%c", &c, &h, &s, &type, &end) != 4 ||
                (type != kUnavailable && type != kDataError && type != kNoAddressMark))
                throw std::runtime_error(std::string("not C/H/S=5, C/H/S=0, C/H/S=2 or C/H=GONE: ") +
                                         argv[k]);
            marks[{c, h, s}] = uint8_t(type);
        }
        std::vector<uint8_t> bytes;
        {
            std::ifstream in(argv[1], std::ios::binary);
            if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        try {
            bytes = mark(std::move(bytes), marks, gone);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string(argv[1]) + ": " + e.what());
        }
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imdmark: %s\n", e.what());
        return 1;
    }
}
