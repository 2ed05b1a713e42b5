// SKIPBAD under DOS 1: the version call answers 0 there and the end-program
// function 4Ch is missing (it comes back with AL 0), so the program has to
// end by a call that DOS 1 has. It says it needs DOS 3.0 once and ends,
// touching nothing.
#include "emupc/machine.hpp"
#include "support/bench_paths.hpp"
#include "support/disk_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace skipbadtest {
namespace {

struct Dos1Case {
    uint8_t minor;
    const char* tail;
};

std::string name_of(const Dos1Case& c) {
    return "Dos1_" + std::to_string(c.minor) + (*c.tail ? "WithACommand" : "WithNoCommand");
}
void PrintTo(const Dos1Case& c, std::ostream* os) { *os << name_of(c); }

class Dos1 : public ::testing::TestWithParam<Dos1Case> {};

TEST_P(Dos1, SaysItNeedsDos3OnceAndEnds) {
    const Dos1Case& c = GetParam();
    auto m = testbench::make_machine();
    testbench::mount_blank(*m);
    m->dos().set_version(1, c.minor);
    auto vectors = m->vectors();
    auto blocks = m->dos_memory().blocks();
    emupc::RunResult r = m->run("SKIPBAD", c.tail);
    EXPECT_EQ(r.output, "SKIPBAD: DOS 3.0 or later needed\r\n");
    EXPECT_EQ(r.end, emupc::EndKind::Normal);
    EXPECT_EQ(m->dos().ended().size(), 1u) << "nothing else ran";
    EXPECT_EQ(m->vectors(), vectors);
    EXPECT_EQ(m->dos_memory().blocks(), blocks) << "nothing kept";
    // The only call that DOS 1 lacks may be the end of DOS 2 and later,
    // tried before the end that DOS 1 has.
    const auto& lacking = m->dos().unsupported();
    EXPECT_TRUE(std::all_of(lacking.begin(), lacking.end(),
                            [](uint16_t ax) { return ax >> 8 == emupc::dos::fn::kExit; }))
        << lacking.size() << " calls that DOS 1 lacks";
}

INSTANTIATE_TEST_SUITE_P(, Dos1,
                         ::testing::Values(Dos1Case{0, " DOSREAD 5 0 1"}, Dos1Case{10, ""},
                                           Dos1Case{25, " DOSREAD 5 0 1"}),
                         [](const ::testing::TestParamInfo<Dos1Case>& info) {
                             return name_of(info.param);
                         });

}  // namespace
}  // namespace skipbadtest
