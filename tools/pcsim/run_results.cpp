/*
 * Turns what a run learnt of its sectors into what the user keeps: a ddrescue mapfile, the report
 * with its picture, and the saved diskette. write_ddrescue_out reduces the request log to one
 * outcome a sector, and learnt_states lays these over the earlier mapfile.
 */
#include "run_results.hpp"

#include "picture.hpp"
#include "rescue_report.hpp"

#include "emupc/ddrescue_map.hpp"

#include <cstdio>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace pcsim {

emupc::SectorStates learnt_states(const emupc::SectorStates& run, const std::optional<emupc::SectorStates>& before,
                                  const emupc::FaultMap& faults) {
    using emupc::SectorState;
    emupc::SectorStates out(run.geometry());
    for (uint32_t i = 0; i < run.size(); ++i) {
        SectorState r = run.at(i);
        SectorState was = before ? before->at(i) : SectorState::NonTried;
        const emupc::FaultEntry* f = faults.find(run.geometry().chs_of(i));
        // Such a failure comes from a gap in the dump and tells nothing of the diskette itself.
        bool not_in_dump = before && f && f->source == emupc::FaultSource::Mapfile;
        if (r == SectorState::Finished || r == SectorState::Recovered) out.set(i, SectorState::Finished);
        else if (r == SectorState::BadSector && !not_in_dump) out.set(i, SectorState::BadSector);
        else out.set(i, was == SectorState::Finished && not_in_dump ? SectorState::NonTried : was);
    }
    return out;
}

void write_ddrescue_out(const std::filesystem::path& path, const std::vector<emupc::DiskRequest>& log,
                        const emupc::Geometry& geometry, const std::optional<emupc::SectorStates>& before,
                        const emupc::FaultMap& faults) {
    std::ofstream out(path, std::ios::trunc);
    out << emupc::ddrescue_mapfile(learnt_states(emupc::sector_outcomes(log, geometry), before, faults), "pcsim");
    // A failed open leaves the stream failed through the output above, so this test covers it too.
    if (!out) throw std::runtime_error("cannot write the ddrescue mapfile " + path.string());
}

void report_run(std::span<const uint8_t> image, const SectorFacts& facts,
                const std::optional<std::filesystem::path>& out_dir,
                const std::optional<std::filesystem::path>& picture, const FatView* view) {
    std::optional<FatView> read;
    // `read` owns the view made here and outlives each use of the pointer below.
    if (!view)
        view = &read.emplace(image, facts.geometry(), [&](emupc::Chs s) { return facts.unreadable(s); });
    std::fputs(make_rescue_report(image, facts, *view, out_dir).render().c_str(), stdout);
    // Flushed before the drawing, so the report is already out if draw_picture throws.
    std::fflush(stdout);
    if (picture) {
        draw_picture(*picture, facts, *view);
        std::printf("The picture of the diskette: %s\n", picture->string().c_str());
    }
}

void save_diskette(const emupc::DiskImage& source, std::span<const uint8_t> bytes,
                   const std::filesystem::path& path) {
    // save_image returns the format it wrote, and a difference from the source's means that it
    // fell back to raw.
    std::string written = emupc::save_image(source, bytes, path);
    if (written != source.format)
        std::cerr << "pcsim: libdsk does not write " << source.format << " images; " << path.string()
                  << " is a raw image\n";
}

}  // namespace pcsim
