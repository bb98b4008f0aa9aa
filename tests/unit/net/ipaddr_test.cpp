// Dotted addresses as operators type them, and netmasks.
#include "runtime/ipaddr.h"

#include <gtest/gtest.h>

namespace {

// Accepted text is exactly four decimal numbers from 0 to 255 joined by single dots. Leading zeros
// such as 010 or 00, empty octets, signs, hex and blanks at either end are all refused.
TEST(IpAddr, FourDecimalOctetsOnly)
{
    struct {
        const char *text;
        bool ok;
        u32 value;
    } cases[] = {
        {"10.10.10.247", true, 0x0A0A0AF7}, {"0.0.0.0", true, 0},     {"255.255.255.255", true, 0xFFFFFFFF},
        {"1.2.3.4", true, 0x01020304},      {"10", false, 0},         {"1.2", false, 0},
        {"1.2.3", false, 0},                {"1.2.3.4.5", false, 0},  {"010.1.1.1", false, 0},
        {"1.1.1.00", false, 0},             {"256.1.1.1", false, 0},  {"1.1.1.1000", false, 0},
        {"1..1.1", false, 0},               {" 1.1.1.1", false, 0},   {"1.1.1.1 ", false, 0},
        {"1.1.1.-1", false, 0},             {"0x1.1.1.1", false, 0},  {"", false, 0},
        {"1.1.1.", false, 0},               {"99999999999.1.1.1", false, 0},
    };
    for (const auto &c : cases) {
        u32 v = 0;
        EXPECT_EQ(ip_parse_dotted(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Null text has to return false even when the output pointer is null too.
    EXPECT_FALSE(ip_parse_dotted(nullptr, nullptr));
}

TEST(IpAddr, MasksAreOnesThenZeros)
{
    // All zeros and all ones both count as masks.
    for (u32 m : {0u, 0x80000000u, 0xFFFFFF00u, 0xFFFFFFFCu, 0xFFFFFFFFu})
        EXPECT_TRUE(ip_mask_contiguous(m)) << std::hex << m;
    // 0xFFFFFF01 fails through the single one after its zeros.
    for (u32 m : {0xFF00FF00u, 0x00FFFFFFu, 0xFFFFFF01u, 1u})
        EXPECT_FALSE(ip_mask_contiguous(m)) << std::hex << m;
}

} // namespace
