/*
 * Puts a DOS error code into words: a switch picks the meaning, and the code in hex goes in front
 * of it.
 */
#include "dos_vocabulary.hpp"
#include "guest_error.hpp"

namespace emupc::dos {

std::string error_text(uint16_t code) {
    // Stays in place for a code that no case names, such as 0Eh, so the function has an answer for
    // each 16-bit value and the number in front still identifies it.
    const char* meaning = "unknown error";
    switch (code) {
    case error::kInvalidFunction: meaning = "invalid function"; break;
    case error::kFileNotFound: meaning = "file not found"; break;
    case error::kPathNotFound: meaning = "path not found"; break;
    case error::kTooManyOpenFiles: meaning = "too many open files"; break;
    case error::kAccessDenied: meaning = "access denied"; break;
    case error::kInvalidHandle: meaning = "invalid handle"; break;
    case error::kMcbDestroyed: meaning = "memory control blocks destroyed"; break;
    case error::kNoMemory: meaning = "not enough memory"; break;
    case error::kBadBlock: meaning = "invalid memory block address"; break;
    case error::kBadEnvironment: meaning = "invalid environment"; break;
    case error::kBadFormat: meaning = "invalid format"; break;
    case error::kInvalidAccess: meaning = "invalid access code"; break;
    case error::kInvalidData: meaning = "invalid data"; break;
    case error::kInvalidDrive: meaning = "invalid drive"; break;
    case error::kNoMoreFiles: meaning = "no more files"; break;
    case error::kFailOnCritical: meaning = "fail on INT 24h"; break;
    }
    // Two digits are asked for, so code 2 reads "02h, file not found".
    return hex(code, 2) + "h, " + meaning;
}

}  // namespace emupc::dos
