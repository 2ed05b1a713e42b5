// pcsim: runs DOS command lines one after another in one emulated PC, or in
// FreeDOS under QEMU, with a floppy image on A: and the sectors that fail,
// and prints what the programs print, a rescue report at the end, and on
// request what reached the drive, the time and a map of each sector. The
// order of a run: the command line read, the run made ready (every refusal
// before anything runs), the run, what it leaves on the host.
#include "emulated_run.hpp"
#include "freedos_run.hpp"
#include "options.hpp"
#include "run_inputs.hpp"
#include "salvage.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path self_dir(const char* argv0) {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) p = fs::absolute(argv0);
    return p.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        pcsim::Options options = pcsim::parse_options(argc, argv);
        if (options.help) {
            std::fputs(pcsim::help_text().c_str(), stdout);
            return 0;
        }
        fs::path here = self_dir(argv[0]);
        if (options.mode == pcsim::Mode::Salvage) return pcsim::run_salvage(options);
        if (options.mode == pcsim::Mode::Emulated) return pcsim::run_emulated(options, here);
        return pcsim::run_freedos(pcsim::real_dos_run(options, here));
    } catch (const pcsim::OptionError& e) {
        std::fflush(stdout);
        std::cerr << "pcsim: " << e.what() << " (pcsim --help lists the options)\n";
        return 1;
    } catch (const std::exception& e) {
        // bad input, or a failure of the host's (a file that cannot be
        // written, a tool that cannot be run)
        std::fflush(stdout);
        std::cerr << "pcsim: " << e.what() << "\n";
        return 1;
    }
}
