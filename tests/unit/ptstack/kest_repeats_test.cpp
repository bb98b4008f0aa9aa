// The call-server simulator's repeat check against arrivals worked out by
// hand: each sequence number of a sender is remembered apart for 3 s.
#include "sim/kest/kest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Each case runs a script of arrivals in order through one kest::RepeatWindow and compares its
// verdict per packet with the expected one. The window carries state from arrival to arrival, so
// reordering or dropping a row changes what the later rows should give.
constexpr std::uint32_t BOARD = 0x0A0A0A05;   // 10.10.10.5
constexpr std::uint32_t OTHER = 0x0A0A0A06;   // 10.10.10.6

// t_us is in microseconds, and repeat is the verdict expected when this arrival is fed in.
struct Arrival {
    std::int64_t t_us;
    std::uint32_t ip;
    std::uint16_t port, seq, csum;
    bool repeat;
};

struct Case {
    const char *what;
    std::vector<Arrival> arrivals;
};

// In the 3 s case, 2999999 and 5999998 each come 2,999,999 us after the copy before and extend the
// hold, while 8999998 is exactly 3,000,000 us later and counts as new. In the last case 4298999 is
// a repeat only if the hold runs from the copy at 1299000.
const Case k_cases[] = {
    {"a copy after other packets of the sender is a repeat",
     {{0, BOARD, 5588, 10, 0x1111, false},
      {100000, BOARD, 5588, 11, 0x2222, false},
      {150000, BOARD, 5588, 12, 0x3333, false},
      {300000, BOARD, 5588, 10, 0x1111, true},
      {470000, BOARD, 5588, 11, 0x2222, true},
      {480000, BOARD, 5588, 10, 0x1111, true}}},
    {"the same number from another address or port is another sender's",
     {{0, BOARD, 5588, 10, 0x1111, false},
      {1000, OTHER, 5588, 10, 0x1111, false},
      {2000, BOARD, 5589, 10, 0x1111, false},
      {3000, OTHER, 5588, 10, 0x1111, true},
      {4000, BOARD, 5589, 10, 0x1111, true}}},
    {"another checksum under a number is a new packet, and replaces it",
     {{0, BOARD, 5588, 10, 0x1111, false},
      {1000, BOARD, 5588, 10, 0x1112, false},
      {2000, BOARD, 5588, 10, 0x1111, false},
      {3000, BOARD, 5588, 10, 0x1111, true}}},
    {"a number is held for less than 3 s after its latest copy",
     {{0, BOARD, 5588, 10, 0x1111, false},
      {2999999, BOARD, 5588, 10, 0x1111, true},
      {5999998, BOARD, 5588, 10, 0x1111, true},
      {8999998, BOARD, 5588, 10, 0x1111, false},
      {9000000, BOARD, 5588, 11, 0x2222, false},
      {12000000, BOARD, 5588, 11, 0x2222, false}}},
    {"an arrival stamped a little earlier than the one before still counts",
     {{1000000, BOARD, 5588, 10, 0x1111, false},
      {1300000, BOARD, 5588, 11, 0x2222, false},
      {1299000, BOARD, 5588, 10, 0x1111, true},
      {4298999, BOARD, 5588, 10, 0x1111, true}}},
};

TEST(KestRepeats, EachSequenceNumberOfASenderIsTakenOnce)
{
    for (const Case &c : k_cases) {
        // The cases reuse the same sender and start near time 0, so a shared window would carry
        // numbers over.
        kest::RepeatWindow w;
        for (std::size_t i = 0; i < c.arrivals.size(); i++) {
            const Arrival &a = c.arrivals[i];
            EXPECT_EQ(w.repeat(a.ip, a.port, a.seq, a.csum, a.t_us), a.repeat) << c.what << ", arrival " << i;
        }
    }
}

} // namespace
