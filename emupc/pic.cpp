#include "pic.hpp"
#include "guest_error.hpp"

#include <string>

namespace emupc {
namespace {

constexpr uint8_t kIcw1 = 0x10;          // port 20h, bit 4: initialisation
constexpr uint8_t kOcw3 = 0x08;          // port 20h, bit 3 (bit 4 clear): OCW3, else OCW2
constexpr uint8_t kOcw2Kind = 0xE0;      // OCW2 bits 7-5: rotate, specific, end of interrupt
constexpr uint8_t kOcw2Eoi = 0x20;       // non-specific end of interrupt
constexpr uint8_t kOcw2SpecificEoi = 0x60;  // + level
constexpr uint8_t kOcw2Nop = 0x40;
constexpr uint8_t kOcw2Level = 0x07;
constexpr uint8_t kOcw3SpecialMask = 0x40;  // "set or reset special mask" enable
constexpr uint8_t kOcw3Poll = 0x04;
constexpr uint8_t kOcw3ReadSelect = 0x02;   // bit 0 then chooses the register
constexpr uint8_t kOcw3ReadInService = 0x01;

[[noreturn]] void unmodelled(uint8_t value, const char* what) {
    throw GuestError("the guest wrote " + hex(value, 2) + "h to port 20h (" + what +
                     "), which the emulated interrupt controller does not model");
}

}  // namespace

void Pic::out(uint16_t port, uint8_t value) {
    if (port == kPortMask) {
        mask_ = value;
        return;
    }
    if (value & kIcw1) unmodelled(value, "a new initialisation");
    if (value & kOcw3) {
        if (value & kOcw3SpecialMask) unmodelled(value, "special mask mode");
        if (value & kOcw3Poll) unmodelled(value, "a poll");
        if (value & kOcw3ReadSelect) read_in_service_ = value & kOcw3ReadInService;
        return;
    }
    switch (value & kOcw2Kind) {
    case kOcw2Eoi:
        // The highest-priority request in service is the one being ended.
        in_service_ &= uint8_t(in_service_ - 1);
        return;
    case kOcw2SpecificEoi:
        in_service_ &= uint8_t(~(1u << (value & kOcw2Level)));
        return;
    case kOcw2Nop:
        return;
    default:
        unmodelled(value, "a priority rotation");
    }
}

uint8_t Pic::in(uint16_t port) const {
    if (port == kPortMask) return mask_;
    return read_in_service_ ? in_service_ : requests_;
}

void Pic::raise(int irq) { requests_ |= uint8_t(1u << irq); }

std::optional<int> Pic::deliverable() const {
    for (int irq = 0; irq < 8; ++irq) {
        uint8_t bit = uint8_t(1u << irq);
        if (in_service_ & bit) return std::nullopt;  // it and all below wait for its end
        if (requests_ & bit & ~mask_) return irq;
    }
    return std::nullopt;
}

bool Pic::accepts(int irq) const {
    uint8_t bit = uint8_t(1u << irq);
    return !(mask_ & bit) && !(in_service_ & uint8_t((bit << 1) - 1));
}

uint8_t Pic::acknowledge(int irq) {
    uint8_t bit = uint8_t(1u << irq);
    requests_ &= uint8_t(~bit);
    in_service_ |= bit;
    return uint8_t(kVectorBase + irq);
}

}  // namespace emupc
