/*
 * Turns a binary request log into register sets and formats one request as text. An unreadable
 * file or a partial record throws, so a caller gets the whole log or none of it; an empty file
 * gives an empty list.
 */
#include "request_log.hpp"

#include "int13.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace emupc {

std::vector<Registers> read_request_log(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the request log " + path.string());
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() % kLogRecordBytes)
        throw std::runtime_error(path.string() + ": " + std::to_string(bytes.size()) +
                                 " bytes are not whole requests of " +
                                 std::to_string(kLogRecordBytes));
    // Bytes 01 02 make 0201h, which as AX is AH=02h, AL=01h.
    auto word = [&](std::size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    std::vector<Registers> requests;
    for (std::size_t i = 0; i < bytes.size(); i += kLogRecordBytes) {
        Registers r;
        r.ax = word(i);
        r.cx = word(i + 2);
        r.dx = word(i + 4);
        requests.push_back(r);
    }
    return requests;
}

std::string describe_request(const Registers& r) {
    Chs at = int13::chs_of(r);
    char text[48];
    // snprintf cuts the text to fit the buffer, so a wider format needs a larger one.
    std::snprintf(text, sizeof text, "%02X %u %u/%u/%u", r.ah(), unsigned(r.al()),
                  unsigned(at.cylinder), unsigned(at.head), unsigned(at.sector));
    return text;
}

}  // namespace emupc
