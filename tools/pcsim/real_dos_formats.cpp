#include "real_dos_formats.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace pcsim {
namespace {

constexpr RealDosFormat kFormats[] = {
    {"160K", "", "", ""},
    {"180K", "", "", ""},
    {"320K", "", "", ""},
    {"360K", "", "", ""},
    {"720K", "", "", ""},
    {"1.2M", "", "", ""},
    {"1.44M", "", "", ""},
    // On the 1.44M drive QEMU picks, sectors 19 to 21 read only inside a
    // read that begins at 18 or before: DOS then fails files that lie
    // there with "unknown command given to driver". A 2.88M drive takes
    // all 21.
    {"1.68M DMF", "288", "", ""},
    {"1.72M", "", "QEMU's BIOS refuses every request for cylinders 80 and 81 (status 01h), "
                  "whatever the drive", ""},
    // MS-DOS reads 2.88M diskettes from version 5 on.
    {"2.88M", "", "", "MS-DOS 4.00 takes its FAT for bad (\"File allocation table bad, drive A\")"},
};

}  // namespace

const RealDosFormat& real_dos_format(const emupc::DisketteFormat& diskette) {
    for (const RealDosFormat& f : kFormats)
        if (std::string_view(f.diskette) == diskette.name) return f;
    throw std::logic_error(std::string("no real-DOS row for the ") + diskette.name + " diskette");
}

const char* real_dos_refuses(const emupc::DisketteFormat& diskette, std::string_view dos) {
    const RealDosFormat& f = real_dos_format(diskette);
    if (*f.refused) return f.refused;
    return dos == "msdos4" ? f.msdos4 : "";
}

}  // namespace pcsim
