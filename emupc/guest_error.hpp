#pragma once
// Errors raised when the guest does something the emulated PC cannot carry
// on from: the message says what the guest did and where, written with
// hex() and where().
#include <cstdint>
#include <stdexcept>
#include <string>

namespace emupc {

class GuestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string hex(uint32_t value, int digits = 4);
std::string where(uint16_t cs, uint16_t ip);

}  // namespace emupc
