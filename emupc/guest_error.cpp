/*
 * Writes values and CS:IP addresses as zero-padded uppercase hex; wider values keep their digits.
 */
#include "guest_error.hpp"

#include <cstdio>

namespace emupc {

std::string hex(uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::string where(uint16_t cs, uint16_t ip) { return hex(cs) + ":" + hex(ip); }

}  // namespace emupc
