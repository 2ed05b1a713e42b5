#pragma once
// Which diskette formats the real-DOS runs can have in A:, as measured with
// QEMU 7.2 and its BIOS (SeaBIOS) booting FreeDOS: each format's row says
// which floppy drive QEMU is to give it, and why a run cannot take it at
// all. QEMU picks the drive from the image's size (a 1.2M drive for the
// 5.25" formats, a 1.44M one for 720K, 1.44M and the 21-sector formats, a
// 2.88M one for 2.88M), and SeaBIOS refuses with status 01h a request that
// begins past the drive's last sector or past cylinder 79, so a
// multi-sector read of a whole track passes where DOS's read of a single
// sector fails. A DOS that takes fewer formats than QEMU does (MS-DOS 4.00
// reads no 2.88M diskette: "File allocation table bad, drive A") says so in
// a column of its own.
#include <string_view>

#include "emupc/geometry.hpp"

namespace pcsim {

struct RealDosFormat {
    const char* diskette;    // emupc::DisketteFormat::name
    const char* drive_type;  // QEMU's floppy drive-type for it, "" for QEMU's own choice
    const char* refused;     // why no real-DOS run takes it, "" when one does
    const char* msdos4;      // why MS-DOS 4.00 does not read it, "" when it does
};

// The row of `diskette`; every format has one.
const RealDosFormat& real_dos_format(const emupc::DisketteFormat& diskette);

// Why a run in the DOS named `dos` ("freedos", "msdos4") cannot take
// `diskette`, "" when it can.
const char* real_dos_refuses(const emupc::DisketteFormat& diskette, std::string_view dos);

}  // namespace pcsim
