#pragma once
// A temporary host folder for guest programs that a test writes byte by
// byte; removed with everything in it when the test is done.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testbench {

class ProgramDir {
public:
    ProgramDir() {
        char tmpl[] = "/tmp/emupc-programs-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a temporary folder");
        path_ = tmpl;
    }
    ~ProgramDir() { std::filesystem::remove_all(path_); }
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    std::filesystem::path path_;
};

}  // namespace testbench
