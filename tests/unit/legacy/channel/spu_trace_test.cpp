// The older program's SPU trace switch: one port, its line, its bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "channel/chanrec.h"
#include "channel/dsp/diag.h"
#include "runtime/lineif.h"

namespace {

std::string printed()
{
    std::string out;
    char text[LI_MAX_TEXT + 1];
    int n;
    while ((n = LI_GetStringPrn(0, text)) > 0)
        out.append(text, static_cast<size_t>(n));
    return out;
}

TEST(SpuTrace, OnePortAtATimeAndNoFormForAll)
{
    LI_PrnInitialize(0);
    ASSERT_EQ(LI_OpenPrint(0, 0, 16384, 0), 0);
    // 0x30 stands in each entry beforehand to show that the switch replaces the low bits only: 0x5
    // gives 0x35, and 0x0 then gives 0x30 again.
    for (u8 p = 0; p < ORZ_MAX_CHANNEL; p++) chan_set_spu_trace(p, 0x30);
    struct {
        int port;
        u8 bits;
        const char *line;
        u8 entry;
    } rows[] = {
        {3, 0x5, " enable - spu trace for port[3]\r\n", 0x35},
        {3, 0x0, " disable - spu trace for port[3]\r\n", 0x30},
        {7, 0x1F, " enable - spu trace for port[7]\r\n", 0x3F},
        {0, 0x2, " enable - spu trace for port[0]\r\n", 0x32},
    };
    for (const auto &r : rows) {
        ud_set_spu_trace_port(r.port, r.bits);
        EXPECT_EQ(printed(), r.line) << r.port;
        EXPECT_EQ(chan_spu_trace(r.port), r.entry) << r.port;
    }
    // Port 8 is no longer "all ports": ignored, as any other number.
    for (int port : {8, -1, 9}) {
        ud_set_spu_trace_port(port, 1);
        EXPECT_EQ(printed(), "") << port;
    }
    EXPECT_EQ(chan_spu_trace(1), 0x30);
    EXPECT_EQ(chan_spu_trace(5), 0x30);
    LI_ClosePrint(0);
}

} // namespace
