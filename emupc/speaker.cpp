#include "speaker.hpp"
#include "timer.hpp"

namespace emupc {

void Speaker::out(uint16_t port, uint8_t value) {
    if (port == kPortMode) {
        // Only channel 2 is modelled; a write for it starts a new divisor.
        if ((value >> 6) == 2) {
            mode_ = value;
            high_next_ = false;
        }
    } else if (port == kPortChannel2) {
        uint8_t access = (mode_ >> 4) & 3;
        if (access == 3) {  // low byte, then high byte
            if (!high_next_) {
                low_ = value;
                high_next_ = true;
                return;
            }
            divisor_ = uint16_t(low_ | (value << 8));
            high_next_ = false;
        } else if (access == 1) {
            divisor_ = value;
        } else if (access == 2) {
            divisor_ = uint16_t(value << 8);
        }
        if (sounding_) {  // a new divisor while sounding starts a new tone
            tones_.back().end_ns = now_();
            sounding_ = false;
        }
    } else if (port == kPortSpeaker) {
        gate_ = value;
    }
    update();
}

uint8_t Speaker::in(uint16_t port) {
    if (port == kPortSpeaker) return gate_;
    return 0xFF;
}

void Speaker::update() {
    bool on = (gate_ & 3) == 3 && divisor_ != 0;
    if (on && !sounding_) {
        tones_.push_back({divisor_, double(Timer::kInputHz) / divisor_, now_(), 0});
        sounding_ = true;
    } else if (!on && sounding_) {
        tones_.back().end_ns = now_();
        sounding_ = false;
    }
}

}  // namespace emupc
