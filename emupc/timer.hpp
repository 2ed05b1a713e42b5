#pragma once
// Virtual time and the system timer (channel 0, INT 08h).
//
// Time advances with the guest's instructions at a set speed, plus whatever
// the devices spend (a floppy seek, a rotation): now = device time +
// instructions / speed. The timer ticks every 65536 / 1193182 s (54.9 ms);
// a tick that falls due raises IRQ 0 at the interrupt controller, which
// delivers it as INT 08h between slices, when the guest has interrupts
// enabled and the controller lets it through.
#include <cstdint>

namespace emupc {

// An IBM PC/XT's 8088 at 4.77 MHz runs roughly 0.32 million instructions a
// second (about 15 clocks each for typical code).
inline constexpr uint64_t kXtInstructionsPerSecond = 318'000;

class Timer {
public:
    static constexpr uint64_t kTickNs = 54'925'494;  // 65536 / 1193182 Hz

    explicit Timer(uint64_t instructions_per_second = kXtInstructionsPerSecond);

    uint64_t instructions_per_second() const { return ips_; }
    void set_instructions_per_second(uint64_t ips, uint64_t executed);

    uint64_t now_ns(uint64_t executed) const;
    // Time that a device spent, added to the virtual clock.
    void advance(uint64_t ns) { device_ns_ += ns; }
    // Moves the clock on to the next tick (a HLT with interrupts enabled).
    void skip_to_next_tick(uint64_t executed);

    bool tick_due(uint64_t executed) const { return now_ns(executed) >= next_tick_ns_; }
    // Instruction count at which the next tick falls due with no device time.
    uint64_t next_tick_at(uint64_t executed) const;
    void tick_taken() { next_tick_ns_ += kTickNs; ++ticks_; }
    uint64_t ticks() const { return ticks_; }

private:
    uint64_t ips_;
    uint64_t device_ns_ = 0;
    uint64_t base_executed_ = 0;  // instructions counted before the last speed change
    uint64_t base_ns_ = 0;        // their time
    uint64_t next_tick_ns_ = kTickNs;
    uint64_t ticks_ = 0;
};

}  // namespace emupc
