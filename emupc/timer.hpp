#pragma once
// Virtual time and the system timer (channel 0, INT 08h).
//
// Time advances with the guest's instructions at a set speed, plus whatever
// the devices spend (a floppy seek, a rotation): now = device time +
// instructions / speed. The timer ticks every 65536 / 1193182 s (54.9 ms);
// a tick that falls due raises IRQ 0 at the interrupt controller, which
// delivers it as INT 08h between slices, when the guest has interrupts
// enabled and the controller lets it through.
//
// Channel 0's counter can be read at port 40h, live or latched by a
// control word 00h at port 43h, as the BIOS programs it (mode 3, square
// wave: the count steps down by 2 from the reload value, twice a period) or
// in mode 2 (by 1, once a period). A control word that sets a mode stops
// the channel, counter and ticks, until a count is written to port 40h,
// which starts it again with that reload value (0: 65536).
#include <cstdint>

namespace emupc {

// An IBM PC/XT's 8088 at 4.77 MHz runs roughly 0.32 million instructions a
// second (about 15 clocks each for typical code).
inline constexpr uint64_t kXtInstructionsPerSecond = 318'000;

class Timer {
public:
    static constexpr uint64_t kTickNs = 54'925'494;  // 65536 / 1193182 Hz
    static constexpr uint64_t kInputHz = 1'193'182;  // 14.31818 MHz / 12, rounded
    static constexpr uint16_t kPortChannel0 = 0x40;

    explicit Timer(uint64_t instructions_per_second = kXtInstructionsPerSecond);

    uint64_t instructions_per_second() const { return ips_; }
    void set_instructions_per_second(uint64_t ips, uint64_t executed);

    uint64_t now_ns(uint64_t executed) const;
    // Time that a device spent, added to the virtual clock.
    void advance(uint64_t ns) { device_ns_ += ns; }
    // Moves the clock on to the next tick (a HLT with interrupts enabled).
    void skip_to_next_tick(uint64_t executed);

    bool tick_due(uint64_t executed) const { return !stopped_ && now_ns(executed) >= next_tick_ns_; }
    // Instruction count at which the next tick falls due with no device time.
    uint64_t next_tick_at(uint64_t executed) const;
    void tick_taken() { next_tick_ns_ += period_ns_; ++ticks_; }
    uint64_t ticks() const { return ticks_; }

    // Channel 0 at the ports: a control word for it (port 43h, bits 7-6
    // 00), and port 40h.
    void control(uint8_t value, uint64_t executed);
    void write_count(uint8_t value, uint64_t executed);
    uint8_t read_count(uint64_t executed);
    bool stopped() const { return stopped_; }

private:
    uint64_t ips_;
    uint64_t device_ns_ = 0;
    uint64_t base_executed_ = 0;  // instructions counted before the last speed change
    uint64_t base_ns_ = 0;        // their time
    uint64_t next_tick_ns_ = kTickNs;
    uint64_t ticks_ = 0;

    uint16_t count(uint64_t executed) const;
    uint32_t reload_ = 65536;
    uint64_t period_ns_ = kTickNs;
    uint64_t origin_ns_ = 0;      // when the counter last started from its reload value
    uint8_t mode_ = 3;
    uint8_t access_ = 3;          // 1 low byte, 2 high byte, 3 low then high
    bool stopped_ = false;
    uint16_t stopped_count_ = 0;
    bool latched_ = false;
    uint16_t latch_ = 0;
    bool read_high_ = false;      // the next byte read is the high byte
    bool write_high_ = false;     // the next byte written is the high byte
    uint8_t written_low_ = 0;
};

}  // namespace emupc
