/*
 * Derives the clock, the ticks and channel 0's count from the executed instruction count that
 * callers pass in, plus device time. No counter is stepped: each read computes its value from the
 * time since the last start.
 */
#include "timer.hpp"

#include <stdexcept>

namespace emupc {

Timer::Timer(uint64_t ips) : ips_(ips) {
    if (ips == 0) throw std::invalid_argument("the virtual CPU speed must be above 0");
}

void Timer::set_instructions_per_second(uint64_t ips, uint64_t executed) {
    if (ips == 0) throw std::invalid_argument("the virtual CPU speed must be above 0");
    // Banks the time run at the old speed, so the clock does not jump. This must precede the two
    // assignments below, which now_ns depends on; device time is taken off because now_ns adds it
    // again.
    base_ns_ = now_ns(executed) - device_ns_;
    base_executed_ = executed;
    ips_ = ips;
}

uint64_t Timer::now_ns(uint64_t executed) const {
    // The product needs 128 bits: 64 would overflow after about 18 billion instructions.
    unsigned __int128 run = (unsigned __int128)(executed - base_executed_) * 1'000'000'000u / ips_;
    return device_ns_ + base_ns_ + uint64_t(run);
}

void Timer::skip_to_next_tick(uint64_t executed) {
    if (stopped_) return;
    uint64_t now = now_ns(executed);
    if (now < next_tick_ns_) device_ns_ += next_tick_ns_ - now;
}

uint64_t Timer::next_tick_at(uint64_t executed) const {
    // Far enough ahead that a stopped channel never limits a run.
    if (stopped_) return executed + (uint64_t(1) << 62);
    uint64_t now = now_ns(executed);
    if (now >= next_tick_ns_) return executed;
    unsigned __int128 left = (unsigned __int128)(next_tick_ns_ - now) * ips_;
    // Rounds up, so the tick is really due at the returned count: from zero at 318,000 a second,
    // 17466.3 becomes 17467.
    uint64_t n = uint64_t((left + 999'999'999u) / 1'000'000'000u);
    return executed + (n ? n : 1);
}

uint16_t Timer::count(uint64_t executed) const {
    if (stopped_) return stopped_count_;
    uint64_t clocks = uint64_t((unsigned __int128)(now_ns(executed) - origin_ns_) * kInputHz / 1'000'000'000u);
    // 100 clocks after a start from 65536, mode 3 reads 65336 and mode 2 reads 65436.
    uint32_t c = mode_ == 3 ? reload_ - 2 * uint32_t(clocks % (reload_ / 2))
                            : reload_ - uint32_t(clocks % reload_);
    return uint16_t(c);  // 65536 reads as 0
}

void Timer::control(uint8_t value, uint64_t executed) {
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // latch the count for the next reads
        // A second latch command before the first is read keeps the first count.
        if (!latched_) latch_ = count(executed);
        latched_ = true;
        read_high_ = false;
        return;
    }
    // Taken before stopped_ and mode_ change, since count() depends on both.
    stopped_count_ = count(executed);
    stopped_ = true;
    latched_ = false;
    access_ = access;
    mode_ = ((value >> 1) & 7) == 3 ? 3 : 2;
    read_high_ = write_high_ = false;
}

void Timer::write_count(uint8_t value, uint64_t executed) {
    uint16_t n;
    if (access_ == 3) {
        if (!write_high_) {
            written_low_ = value;
            write_high_ = true;
            return;
        }
        write_high_ = false;
        n = uint16_t(written_low_ | (value << 8));
    } else {
        n = access_ == 1 ? value : uint16_t(value << 8);
    }
    reload_ = n ? n : 65536;
    period_ns_ = uint64_t(reload_) * 1'000'000'000u / kInputHz;
    origin_ns_ = now_ns(executed);
    next_tick_ns_ = origin_ns_ + period_ns_;
    stopped_ = false;
}

uint8_t Timer::read_count(uint64_t executed) {
    uint16_t c = latched_ ? latch_ : count(executed);
    bool high = access_ == 2 || (access_ == 3 && read_high_);
    if (access_ == 3) read_high_ = !read_high_;
    // read_high_ has already flipped here, so a two-byte latch is released only after its high
    // byte.
    if (latched_ && (access_ != 3 || !read_high_)) latched_ = false;
    return high ? uint8_t(c >> 8) : uint8_t(c);
}

}  // namespace emupc
