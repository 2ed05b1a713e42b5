#pragma once
// Timer channel 2 and the speaker gate (ports 42h, 43h, 61h). Every tone
// that reaches the speaker is recorded with its frequency and its start and
// end in virtual time.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace emupc {

struct Tone {
    uint16_t divisor = 0;
    double hz = 0;
    uint64_t start_ns = 0;
    uint64_t end_ns = 0;  // 0 while it still sounds
    uint64_t length_ns() const { return end_ns - start_ns; }
};

class Speaker {
public:
    static constexpr uint16_t kPortChannel2 = 0x42;
    static constexpr uint16_t kPortMode = 0x43;
    static constexpr uint16_t kPortSpeaker = 0x61;  // bit 0 channel 2's gate, bit 1 speaker data

    explicit Speaker(std::function<uint64_t()> now) : now_(std::move(now)) {}

    bool owns(uint16_t port) const {
        return port == kPortChannel2 || port == kPortMode || port == kPortSpeaker;
    }
    void out(uint16_t port, uint8_t value);
    uint8_t in(uint16_t port);

    const std::vector<Tone>& tones() const { return tones_; }
    bool sounding() const { return sounding_; }
    void clear() { tones_.clear(); }

private:
    void update();

    std::function<uint64_t()> now_;
    uint8_t gate_ = 0;
    uint16_t divisor_ = 0;
    uint8_t mode_ = 0;
    bool high_next_ = false;
    uint8_t low_ = 0;
    bool sounding_ = false;
    std::vector<Tone> tones_;
};

}  // namespace emupc
