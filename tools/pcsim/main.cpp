// pcsim: runs DOS command lines one after another in one emulated PC, with a
// floppy image on A: and a map of sectors that fail, and prints what the
// programs print and, on request, what reached the drive and the virtual time.
#include "emupc/guest_error.hpp"
#include "emupc/machine.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace emupc;

namespace {

constexpr const char* kHelp = R"(usage: pcsim [options] [--] COMMAND...

Runs each COMMAND (a DOS command line such as "TRKSWAP 40") in turn in one
emulated PC, so that a program kept resident by one command is there for the
next. What the programs write to the console is printed as it is.

options:
  -a, --floppy IMAGE      the floppy image on A: (360K, 720K, 1.2M or 1.44M);
                          it is read, never written back
  -f, --fault C/H/S:ST[:N]
                          sector C/H/S fails with status ST (hex); with N,
                          it fails N times and then reads (repeatable)
  -F, --faults FILE       a fault map: one "C/H/S:ST[:N]" a line, "#" comments
  -p, --path DIR          a folder where programs are found (repeatable);
                          by default build/dos and build/fixtures beside pcsim
  -s, --scroll-lock on|off
                          the Scroll Lock state at start (default off)
  -e, --env NAME=VALUE    an environment variable (COMSPEC is C:\CMD.COM)
      --speed N           virtual CPU speed in instructions a second
                          (default 318000, an 8088 at 4.77 MHz)
  -l, --log               after each command, list every request that
                          reached the drive
  -t, --time              after each command, print the virtual time, the
                          drive time and the number of drive requests
  -q, --quiet             do not echo each command line before running it
  -h, --help              this text

exit status: 0 when every command ran; 1 for a bad argument or a missing
image or program; 2 when a guest program crashed or ran away.
)";

struct Fault {
    Chs at;
    SectorFault fault;
};

[[noreturn]] void usage_error(const std::string& what) {
    std::cerr << "pcsim: " << what << " (pcsim --help lists the options)\n";
    std::exit(1);
}

Fault parse_fault(const std::string& text) {
    unsigned c = 0, h = 0, s = 0, st = 0;
    int n = -1;
    char tail[2];
    int got = std::sscanf(text.c_str(), "%u/%u/%u:%x:%d%1s", &c, &h, &s, &st, &n, tail);
    if (got != 4 && got != 5) usage_error("bad fault \"" + text + "\": expected C/H/S:ST[:N]");
    if (c > 1023 || h > 255 || s == 0 || s > 63 || st == 0 || st > 0xFF || (got == 5 && n < 1))
        usage_error("fault \"" + text + "\" is out of range");
    return {{uint16_t(c), uint8_t(h), uint8_t(s)}, {uint8_t(st), n}};
}

std::vector<Fault> read_fault_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) usage_error("cannot read fault map " + path);
    std::vector<Fault> faults;
    std::string line;
    while (std::getline(in, line)) {
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string w;
        while (words >> w) faults.push_back(parse_fault(w));
    }
    return faults;
}

fs::path self_dir(const char* argv0) {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) p = fs::absolute(argv0);
    return p.parent_path();
}

const char* function_name(uint8_t ah) {
    switch (ah) {
    case 0x00: return "reset";
    case 0x01: return "status";
    case 0x02: return "read";
    case 0x03: return "write";
    case 0x04: return "verify";
    case 0x05: return "format";
    case 0x08: return "params";
    case 0x0A: return "readlong";
    case 0x0B: return "writelong";
    case 0x0C: return "seek";
    default: return "other";
    }
}

void print_log(const std::vector<DiskRequest>& log, std::size_t from) {
    for (std::size_t i = from; i < log.size(); ++i) {
        const DiskRequest& d = log[i];
        Chs c = d.chs();
        std::printf("  drive: %-8s AX=%04X CX=%04X DX=%04X  C/H/S %u/%u/%u  -> AH=%02X %s  %.1f ms\n",
                    function_name(d.function()), d.in.ax, d.in.cx, d.in.dx, c.cylinder, c.head,
                    c.sector, d.result_ax >> 8, d.carry ? "failed" : "ok", d.busy_ns / 1e6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> image;
    std::vector<Fault> faults;
    std::vector<fs::path> paths;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> commands;
    bool log = false, show_time = false, quiet = false, scroll = false;
    uint64_t speed = kXtInstructionsPerSecond;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "-a" || a == "--floppy") {
            image = value();
        } else if (a == "-f" || a == "--fault") {
            faults.push_back(parse_fault(value()));
        } else if (a == "-F" || a == "--faults") {
            auto more = read_fault_file(value());
            faults.insert(faults.end(), more.begin(), more.end());
        } else if (a == "-p" || a == "--path") {
            paths.emplace_back(value());
        } else if (a == "-s" || a == "--scroll-lock") {
            std::string v = value();
            if (v != "on" && v != "off") usage_error("--scroll-lock takes on or off");
            scroll = v == "on";
        } else if (a == "-e" || a == "--env") {
            std::string v = value();
            auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0) usage_error("--env takes NAME=VALUE");
            env.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--speed") {
            std::string v = value();
            char* end = nullptr;
            speed = std::strtoull(v.c_str(), &end, 10);
            if (!end || *end || speed == 0) usage_error("--speed takes a positive number");
        } else if (a == "-l" || a == "--log") {
            log = true;
        } else if (a == "-t" || a == "--time") {
            show_time = true;
        } else if (a == "-q" || a == "--quiet") {
            quiet = true;
        } else if (a == "--") {
            for (++i; i < argc; ++i) commands.emplace_back(argv[i]);
        } else if (!a.empty() && a[0] == '-') {
            usage_error("unknown option " + a);
        } else {
            commands.push_back(a);
        }
    }
    if (commands.empty()) usage_error("no command to run");
    if (paths.empty()) {
        fs::path here = self_dir(argv[0]);
        paths = {here / "dos", here / "fixtures"};
    }

    try {
        Machine m({.instructions_per_second = speed});
        for (const auto& p : paths) m.dos().add_search_dir(p);
        m.dos().set_env("PATH", "C:\\");
        m.dos().set_env("COMSPEC", "C:\\CMD.COM");
        for (const auto& [n, v] : env) m.dos().set_env(n, v);
        if (image) {
            if (!fs::exists(*image)) usage_error("no floppy image " + *image);
            m.floppy().mount_file(*image);
            for (const Fault& f : faults) {
                const Geometry& g = m.floppy().geometry();
                if (f.at.cylinder >= g.cylinders || f.at.head >= g.heads || f.at.sector > g.sectors)
                    usage_error("fault " + std::to_string(f.at.cylinder) + "/" +
                                std::to_string(f.at.head) + "/" + std::to_string(f.at.sector) +
                                " lies outside the mounted floppy");
                m.floppy().inject(f.at, f.fault);
            }
        } else if (!faults.empty()) {
            usage_error("faults given but no floppy image (--floppy)");
        }
        m.bios().set_keyboard_flags(scroll ? 0x10 : 0x00);

        for (const std::string& cmd : commands) {
            std::string name = cmd.substr(0, cmd.find(' '));
            if (!m.dos().find(name)) usage_error("no program " + name + " in the search path");
            if (!quiet) std::printf("A>%s\n", cmd.c_str());
            std::fflush(stdout);
            std::size_t log_from = m.floppy().log().size();
            uint64_t t0 = m.now_ns(), busy0 = m.floppy().busy_ns();
            RunResult r = m.run(cmd);
            std::fwrite(r.output.data(), 1, r.output.size(), stdout);
            if (!r.output.empty() && r.output.back() != '\n' && r.output.back() != '\r')
                std::fputc('\n', stdout);
            if (log) print_log(m.floppy().log(), log_from);
            if (show_time)
                std::printf("  [exit %u%s; %.3f s virtual, drive busy %.3f s, %zu drive requests]\n",
                            r.exit_code, r.end == EndKind::Resident ? ", resident" : "",
                            (m.now_ns() - t0) / 1e9, (m.floppy().busy_ns() - busy0) / 1e9,
                            m.floppy().log().size() - log_from);
            std::fflush(stdout);
        }
    } catch (const GuestError& e) {
        std::fflush(stdout);
        std::cerr << "pcsim: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << "pcsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
