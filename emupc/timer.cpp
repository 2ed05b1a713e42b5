#include "timer.hpp"

#include <stdexcept>

namespace emupc {

Timer::Timer(uint64_t ips) : ips_(ips) {
    if (ips == 0) throw std::invalid_argument("the virtual CPU speed must be above 0");
}

void Timer::set_instructions_per_second(uint64_t ips, uint64_t executed) {
    if (ips == 0) throw std::invalid_argument("the virtual CPU speed must be above 0");
    base_ns_ = now_ns(executed) - device_ns_;
    base_executed_ = executed;
    ips_ = ips;
}

uint64_t Timer::now_ns(uint64_t executed) const {
    unsigned __int128 run = (unsigned __int128)(executed - base_executed_) * 1'000'000'000u / ips_;
    return device_ns_ + base_ns_ + uint64_t(run);
}

void Timer::skip_to_next_tick(uint64_t executed) {
    uint64_t now = now_ns(executed);
    if (now < next_tick_ns_) device_ns_ += next_tick_ns_ - now;
}

uint64_t Timer::next_tick_at(uint64_t executed) const {
    uint64_t now = now_ns(executed);
    if (now >= next_tick_ns_) return executed;
    unsigned __int128 left = (unsigned __int128)(next_tick_ns_ - now) * ips_;
    uint64_t n = uint64_t((left + 999'999'999u) / 1'000'000'000u);
    return executed + (n ? n : 1);
}

}  // namespace emupc
