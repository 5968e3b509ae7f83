// The show's outermost handler, fed each ending it knows without the show
// itself: a memory shortage is only thrown, never provoked.
#include "script/error.h"
#include "show/last_resort.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace zo3 {
namespace {

struct EndingCase {
    const char* name;
    std::function<int()> play;
    int exitCode;
    std::string output;
    bool shutDown;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class LastResortTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(LastResortTest, EndsWithItsMessageAndCode) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    int shutDowns = 0;
    const int code = playToTheEnd(GetParam().play, [&] { ++shutDowns; }, out);
    std::string written(64, '\0');
    std::rewind(out);
    written.resize(std::fread(written.data(), 1, written.size(), out));
    std::fclose(out);
    EXPECT_EQ(code, GetParam().exitCode);
    EXPECT_EQ(written, GetParam().output);
    EXPECT_EQ(shutDowns, GetParam().shutDown ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LastResortTest,
    ::testing::Values(
        // The show's own ending shuts the show down itself.
        EndingCase{"PlayedToTheEnd", [] { return 0; }, 0, "", false},
        EndingCase{"EndedWithItsOwnCode", [] { return 3; }, 3, "", false},
        EndingCase{"OutOfMemory", []() -> int { throw std::bad_alloc(); }, 1,
                   "Error: out of memory\n", true},
        EndingCase{"ProgramError",
                   []() -> int { throw ScriptError("Error: division by zero\n"); }, 1,
                   "Error: division by zero\n", true}),
    [](const ::testing::TestParamInfo<EndingCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace zo3
