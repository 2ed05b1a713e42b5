// image_bench: the cost of opening diskette images through libdsk, in
// `make bench`. The same 1.44 MB surface scan (SCAN in the emulated PC) of
// one raw image, opened once by reading the file straight and once through
// libdsk, runs after run in one process, alternating; the host time of each
// whole run (open, mount, scan) and of the open alone is printed, with the
// ratio. An ImageDisk image of the same diskette is opened for comparison.
//   image_bench WORK_DIR
#include "support/bench_paths.hpp"

#include "emupc/disk_image.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace emupc;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 15;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Timing {
    std::vector<double> open_ms, run_ms;
    double median(std::vector<double> v) const {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// One run: open the image, mount it, scan the whole diskette.
void run_once(const std::function<DiskImage()>& open, Timing& t) {
    auto t0 = Clock::now();
    DiskImage image = open();
    t.open_ms.push_back(ms_since(t0));
    auto m = testbench::make_machine();
    m->floppy().mount(std::move(image.bytes), *image.diskette);
    m->floppy().inject(image.recorded);
    RunResult r = m->run("SCAN");
    if (r.output.find("BAD SECTORS 0") == std::string::npos)
        throw std::runtime_error("the scan did not read the whole diskette: " + r.output);
    t.run_ms.push_back(ms_since(t0));
}

void row(const char* what, double value, const char* unit) {
    std::printf("| %-58s | %10.2f %-10s |\n", what, value, unit);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_bench WORK_DIR\n");
        return 2;
    }
    try {
        fs::path dir = argv[1];
        fs::create_directories(dir);
        fs::path raw = dir / "SCAN144.IMG", imd = dir / "SCAN144.IMD";
        {
            std::vector<char> bytes(1'474'560);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 512);
            std::ofstream(raw, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        }
        std::string cmd = "dsktrans -itype raw -format pcw1440 -otype imd " + raw.string() + " " +
                          imd.string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("dsktrans failed: " + cmd);

        Timing straight, recognised, libdsk, imagedisk;
        for (int k = 0; k < kRuns; ++k) {
            run_once([&] { return read_raw_image(raw); }, straight);
            run_once([&] { return read_image(raw); }, recognised);
            run_once([&] { return read_image(raw, RawSectors::ThroughLibdsk); }, libdsk);
            run_once([&] { return read_image(imd); }, imagedisk);
        }
        std::printf("\nOpening images through libdsk: the same 1.44 MB surface scan (SCAN), host time,\n"
                    "median of %d runs each, alternating, in one process.\n\n", kRuns);
        std::printf("|------------------------------------------------------------|-----------------------|\n");
        row("raw image read straight: open", straight.median(straight.open_ms), "ms");
        row("raw image read straight: whole run (open, mount, scan)", straight.median(straight.run_ms), "ms");
        row("raw image, every sector through libdsk: open", libdsk.median(libdsk.open_ms), "ms");
        row("raw image, every sector through libdsk: whole run", libdsk.median(libdsk.run_ms), "ms");
        std::printf("| %-58s |                       |\n", "raw image as pcsim opens it (libdsk finds the format,");
        row("  the sectors read straight): open", recognised.median(recognised.open_ms), "ms");
        row("  whole run", recognised.median(recognised.run_ms), "ms");
        row("ImageDisk image through libdsk: open", imagedisk.median(imagedisk.open_ms), "ms");
        row("ImageDisk image through libdsk: whole run", imagedisk.median(imagedisk.run_ms), "ms");
        double straight_ms = straight.median(straight.run_ms);
        row("whole run, every sector through libdsk / straight", libdsk.median(libdsk.run_ms) / straight_ms, "");
        row("whole run, as pcsim opens it / straight (goal <= 1.10)",
            recognised.median(recognised.run_ms) / straight_ms, "");
        std::printf("|------------------------------------------------------------|-----------------------|\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "image_bench: %s\n", e.what());
        return 1;
    }
}
