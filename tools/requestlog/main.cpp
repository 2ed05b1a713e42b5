// requestlog: prints the log that BADSECT /W wrote, one request a line,
// "AH AL C/H/S" (AH in hex, the rest in decimal), for the real-DOS tier's
// scripts.
//   requestlog FILE
#include "emupc/request_log.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: requestlog FILE\n");
        return 2;
    }
    try {
        for (const emupc::Registers& r : emupc::read_request_log(argv[1]))
            std::printf("%s\n", emupc::describe_request(r).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "requestlog: %s\n", e.what());
        return 1;
    }
}
