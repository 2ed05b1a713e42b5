#include "dos_faults.hpp"

namespace emupc {

// True when `armed` matches this call and its calls to let by are used up;
// then it is disarmed. A matching call before that goes by.
bool DosFaults::due(std::optional<Armed>& armed, uint8_t function) {
    if (!armed || (armed->function && *armed->function != function)) return false;
    if (armed->skip > 0) {
        --armed->skip;
        return false;
    }
    armed.reset();
    return true;
}

DosFaults::Met DosFaults::at_call(uint8_t function, FarPtr caller) {
    if (watch_) watch_(function, caller);
    if (due(ctrl_c_, function)) return {Fault::CtrlC};
    if (due(critical_, function)) return {Fault::CriticalError};
    if (due(failing_, function)) return {Fault::FailedCall, failing_error_};
    return {};
}

}  // namespace emupc
