#pragma once
// The 8259A interrupt controller of the PC (ports 20h and 21h), as the BIOS
// leaves it programmed: eight request lines, IRQ n on vector 08h + n, fixed
// priority (IRQ 0 highest), end of interrupt by command.
//
// A raised line sets its bit in the request register and stays there until
// the CPU takes it; a second edge while one is pending is lost, as on the
// chip. A request is delivered only when it is not masked and neither it nor
// a request of higher priority is in service; once taken it moves into the
// in-service register, where it stays until an end-of-interrupt command.
// Only the timer raises a line in this PC.
#include <cstdint>
#include <optional>

namespace emupc {

class Pic {
public:
    static constexpr uint16_t kPortCommand = 0x20;
    static constexpr uint16_t kPortMask = 0x21;
    static constexpr uint8_t kVectorBase = 0x08;
    static constexpr uint8_t kNonSpecificEoi = 0x20;  // written to port 20h
    static constexpr int kTimerIrq = 0;
    // The mask that the PC BIOS leaves: the timer (IRQ 0), the keyboard (1)
    // and the diskette (6) enabled, the other lines masked.
    static constexpr uint8_t kBiosMask = 0xBC;

    bool owns(uint16_t port) const { return port == kPortCommand || port == kPortMask; }
    // Port 20h takes the operation commands (end of interrupt, which register
    // port 20h reads); port 21h is the mask register.
    void out(uint16_t port, uint8_t value);
    uint8_t in(uint16_t port) const;

    // A device's line goes high.
    void raise(int irq);
    // The request that the CPU would take now if its interrupts were enabled.
    std::optional<int> deliverable() const;
    // Whether a request of `irq` could be delivered if one were raised.
    bool accepts(int irq) const;
    // The CPU takes the request: it moves into service; returns the vector.
    uint8_t acknowledge(int irq);

    uint8_t mask() const { return mask_; }
    uint8_t requests() const { return requests_; }
    uint8_t in_service() const { return in_service_; }

private:
    uint8_t mask_ = kBiosMask;
    uint8_t requests_ = 0;
    uint8_t in_service_ = 0;
    bool read_in_service_ = false;  // what port 20h reads: the in-service or the request register
};

}  // namespace emupc
