#pragma once
// The faults a test arms in the emulated DOS: a Ctrl-C, a critical error or
// a failing call at a chosen INT 21h call, the answer of DOS's own
// critical-error handler, and a watch over the calls from which a test arms
// a fault once the guest has reached the point it aims at. This object only
// decides which call meets which fault; DOS acts on it.
#include "dos_vocabulary.hpp"
#include "registers.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace emupc {

class DosFaults {
public:
    // The next INT 21h call (of function `function`, or any) raises Ctrl-C:
    // DOS calls INT 23h first. With `skip`, that many such calls go by
    // untouched first.
    void raise_ctrl_c(std::optional<uint8_t> function = std::nullopt, unsigned skip = 0) {
        ctrl_c_ = Armed{function, skip};
    }
    // The next INT 21h call of `function` (after `skip` of them) meets a
    // critical error (drive A: not ready): DOS calls INT 24h and acts on its
    // answer.
    void raise_critical_error(uint8_t function, unsigned skip = 0) {
        critical_ = Armed{function, skip};
    }
    // The next INT 21h call of `function` (after `skip` of them) fails with
    // the DOS error `error` (carry set, AX the code) and does nothing else.
    void fail_call(uint8_t function, uint16_t error, unsigned skip = 0) {
        failing_ = Armed{function, skip};
        failing_error_ = error;
    }
    // Called at each INT 21h call, before DOS looks at it, with the function
    // and the caller's return address.
    using CallWatch = std::function<void(uint8_t function, FarPtr caller)>;
    void watch_calls(CallWatch watch) { watch_ = std::move(watch); }
    // What DOS's own INT 24h handler answers (dos::critical::kIgnore ...
    // kFail); Fail unless set.
    void set_default_critical_answer(uint8_t answer) { critical_answer_ = answer; }
    uint8_t default_critical_answer() const { return critical_answer_; }

    enum class Fault { None, CtrlC, CriticalError, FailedCall };
    struct Met {
        Fault fault = Fault::None;
        uint16_t error = 0;  // of a failed call
    };
    // The fault that the INT 21h call of `function` from `caller` meets, if
    // one is due there; a fault that is met is disarmed.
    Met at_call(uint8_t function, FarPtr caller);

private:
    // A fault armed for the calls of `function` (none: of any), to let
    // `skip` of them go by first.
    struct Armed {
        std::optional<uint8_t> function;
        unsigned skip = 0;
    };
    static bool due(std::optional<Armed>& armed, uint8_t function);

    std::optional<Armed> ctrl_c_;
    std::optional<Armed> critical_;
    std::optional<Armed> failing_;
    uint16_t failing_error_ = 0;
    uint8_t critical_answer_ = dos::critical::kFail;
    CallWatch watch_;
};

}  // namespace emupc
