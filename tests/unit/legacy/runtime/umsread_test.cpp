// The older build's read of a message being mailed: a failed attempt is
// printed and tried again 100 ms later, 101 attempts in all.
#include "runtime/vmfile.h"
#include "tests/unit/runtime/lines_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

TEST(OlderMailRead, EachFailureIsPrintedAndTheLastAfterTenSeconds)
{
    // A directory: every read of it fails with EISDIR (21).
    int dfd = open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    u8 buf[16];
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::string> said =
        lines_test::printed_by([&] { EXPECT_EQ(VmUmsFileRead(dfd, sizeof buf, buf), -1); });
    const auto took = std::chrono::steady_clock::now() - t0;
    close(dfd);
    EXPECT_GE(took, std::chrono::milliseconds(100 * 100));
    ASSERT_EQ(said.size(), 102u);
    const std::string fd = "\\[" + std::to_string(dfd) + "\\] ";
    const std::regex each("[0-9]{6}\\] " + fd + "Error\\[21\\]\\[-1\\]\r\n");
    for (size_t i = 0; i < 101; i++)
        ASSERT_TRUE(std::regex_match(said[i], each)) << i << ": " << said[i];
    EXPECT_TRUE(std::regex_match(said[101], std::regex("[0-9]{6}\\] " + fd + "VmUmsFileRead Error\\[21\\]\\[-1\\]\r\n")))
        << said[101];
}

} // namespace
