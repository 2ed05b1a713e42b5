// realdos_bench: a table of the real-DOS block of `make bench`, one for each
// DOS. Reads the requests that reached drive A: in that DOS under QEMU
// (BADSECT's logs: AX, CX, DX of each request, as the tier's stories left
// them) and replays each log on the emulated floppy drive, with the story's
// bad sectors, to count and to time what a real drive would have done.
// QEMU's own diskette has no timing.
//
//   realdos_bench DOS TITLE FAULT_MAP PLAIN_LOG SKIPBAD_LOG [TITLE ...]
//
// DOS names the DOS in the table's heading ("FreeDOS", "MS-DOS 4.00").
//
// The drive time is the timing model of the emulated drive (step, settle,
// rotation, motor, the cost of each kind of failure) applied to the logged
// sequence, one request right after the other: the time DOS and the tool
// spend between requests is not in it.
#include "emupc/bios_disk.hpp"
#include "emupc/fault_map.hpp"
#include "emupc/memory.hpp"
#include "emupc/request_log.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace emupc;

namespace {

constexpr uint16_t kBufferSegment = 0x2000;
constexpr std::size_t kFloppyBytes = 80 * 2 * 18 * 512;

struct Replay {
    std::size_t requests = 0, failed_reads = 0, resets = 0;
    uint64_t drive_ns = 0;
};

Replay replay(std::vector<Registers> log, const FaultMap& faults) {
    FloppyDrive drive;
    drive.mount(std::vector<uint8_t>(kFloppyBytes, 0));
    drive.inject(faults);
    Memory memory;
    Replay result;
    uint64_t now = 0;
    for (Registers r : log) {
        r.es = kBufferSegment;
        uint8_t function = r.ah();
        now += drive.serve(r, memory, now);
        ++result.requests;
        if (function == 0x00) ++result.resets;
        if ((function == 0x02 || function == 0x04) && r.carry()) ++result.failed_reads;
    }
    result.drive_ns = now;
    return result;
}

void rule() {
    std::printf("|----------------------------------|----------|--------|--------|-------------|-------------|----------|\n");
}

void row(const char* what, const Replay& r, std::size_t bad) {
    std::printf("| %-32s | %8zu | %6zu | %6zu | %11.1f | %11.1f | %8.2f |\n", what, r.requests,
                r.failed_reads, r.resets, double(r.failed_reads) / double(bad),
                double(r.resets) / double(bad), double(r.drive_ns) / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6 || (argc - 2) % 4 != 0) {
        std::fprintf(stderr, "usage: realdos_bench DOS TITLE FAULT_MAP PLAIN_LOG SKIPBAD_LOG ...\n");
        return 2;
    }
    try {
        std::printf("\n%s under QEMU: the requests that reached drive A:, counted by BADSECT below\n"
                    "both programs; drive time = the emulated drive's timing model applied to the\n"
                    "logged request sequence (DOS's own time between requests not included).\n\n",
                    argv[1]);
        rule();
        std::printf("| %-32s | %8s | %6s | %6s | %11s | %11s | %8s |\n", "run", "requests", "failed",
                    "resets", "failed/bad", "resets/bad", "drive s");
        for (int i = 2; i < argc; i += 4) {
            FaultMap faults = FaultMap::read_file(argv[i + 1]);
            rule();
            std::printf("| %-32s | %8s | %6s | %6s | %11s | %11s | %8s |\n", argv[i], "", "", "",
                        "", "", "");
            std::string bad = "  " + std::to_string(faults.size()) + " bad sector(s), plain";
            row(bad.c_str(), replay(read_request_log(argv[i + 2]), faults), faults.size());
            row("  under SKIPBAD", replay(read_request_log(argv[i + 3]), faults), faults.size());
        }
        rule();
        std::printf("Physical limit: one failed read and no reset per bad sector.\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "realdos_bench: %s\n", e.what());
        return 1;
    }
}
