// imdmark: marks sectors of an ImageDisk (.IMD) file as a damaged diskette
// recorded them, to make test images from a sound one (dsktrans writes the
// sound one from a raw image).
//
//   imdmark FILE C/H/S=TYPE ... C/H=GONE ...
//
// TYPE 5 gives the sector a data error (record type 1 becomes 5, 2 becomes
// 6: the same data, "with data error"); TYPE 0 makes it unavailable (its
// data is dropped). GONE drops the whole track C/H, as ImageDisk leaves out
// a track on which the drive found no sector. The file is changed in place.
//
// The ImageDisk layout: a text header ending with 1Ah, then per track the
// mode, cylinder, head (bit 7: a cylinder map follows, bit 6: a head map),
// sector count and size code (sectors of 128 << code bytes), the sector
// numbers, the optional maps, and per sector a record type byte followed
// by the data (types 1, 3, 5, 7), one fill byte (2, 4, 6, 8) or nothing (0).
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
constexpr uint8_t kUnavailable = 0, kDataError = 5;
constexpr uint8_t kErrorOffset = 4;  // 1-4 "normal" become 5-8 "with data error"

using Place = std::tuple<unsigned, unsigned, unsigned>;

bool whole_data(uint8_t type) { return type % 2 == 1; }

using Track = std::pair<unsigned, unsigned>;

std::vector<uint8_t> mark(std::vector<uint8_t> in, std::map<Place, uint8_t> marks,
                          std::set<Track> gone) {
    if (in.size() < kSignature.size() ||
        std::string_view(reinterpret_cast<const char*>(in.data()), kSignature.size()) != kSignature)
        throw std::runtime_error("not an ImageDisk file (it does not begin with \"IMD \"); "
                                 "dsktrans -otype imd makes one");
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
    if (!marks.empty()) {
        auto [c, h, s] = marks.begin()->first;
        throw std::runtime_error("no recorded sector " + std::to_string(c) + "/" +
                                 std::to_string(h) + "/" + std::to_string(s));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: imdmark FILE C/H/S=TYPE ... C/H=GONE ... (TYPE 5 data error, 0 unavailable)\n";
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
                (type != kUnavailable && type != kDataError))
                throw std::runtime_error(std::string("not C/H/S=5, C/H/S=0 or C/H=GONE: ") + argv[k]);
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
