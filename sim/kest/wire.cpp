// Packet checksum and authenticator of the call-server link, as the call
// server computes them.
#include "sim/kest/kest.h"

#include "control/ptstack/kalipcodes.h"
#include "control/ptstack/ptkeys.h"

#include <cstdio>
#include <sstream>

namespace kest {
namespace {

using u16 = std::uint16_t;
using u32 = std::uint32_t;

// i counts words, not bytes: word 5 is bytes 10 and 11, where seal() stores the checksum.
u16 word_at(const std::uint8_t *p, std::size_t i) { return (u16)(p[2 * i] << 8 | p[2 * i + 1]); }

// a*b modulo 2^16-1, folded.
u16 m1(u16 a, u16 b)
{
    u32 prod = (u32)a * b;
    u32 hi = prod >> 16, lo = prod & 0xFFFFu;
    // 2^16 leaves 1 in this modulus, so the high half is simply added to the low, and a carry is
    // added once more. 0xFFFF * 2 is 0x1FFFE, which folds to 0xFFFF.
    u32 s = hi + lo;
    return (u16)((s & 0xFFFFu) + (s >> 16));
}

// a*b modulo 2^16-2, folded.
u16 m2(u16 a, u16 b)
{
    u32 prod = (u32)a * b;
    u32 hi = prod >> 16, lo = prod & 0xFFFFu;
    // 2^16 leaves 2 in this modulus, so the high half counts double. Its own top bit would be lost
    // by doubling and returns as 2: hi 0x8000 gives e = 2. A carry out of f adds 2 likewise.
    u32 e = ((hi << 1) + ((hi >> 15) << 1)) & 0xFFFFu;
    u32 f = e + lo;
    return (u16)((f & 0xFFFFu) + ((f >> 16) << 1));
}

// u and l are the two words after byte replacement. pat has one bit per input byte, the first byte
// highest, set where a byte was replaced.
struct Byt {
    u16 u, l, pat;
};

Byt byt(u16 x, u16 y)
{
    std::uint8_t b[4] = {(std::uint8_t)(x >> 8), (std::uint8_t)x, (std::uint8_t)(y >> 8), (std::uint8_t)y};
    u16 pat = 0;
    // Bytes 0x00 and 0xFF are replaced by values taken from the pattern so far. For x = 0x00FF and
    // y = 0x1200 the result is u = 0x01FC, l = 0x120D and pat = 13.
    for (auto &v : b) {
        pat = (u16)(pat << 1);
        if (v == 0) {
            v = (std::uint8_t)++pat;
        } else if (v == 0xFF) {
            ++pat;
            v = (std::uint8_t)(0xFF - pat);
        }
    }
    return {(u16)(b[0] << 8 | b[1]), (u16)(b[2] << 8 | b[3]), pat};
}

// Powers of J by MUL1 and MUL2, exponents listed.
struct Maa {
    u16 x, y, v, w, s, t;

    Maa(u16 j, u16 k)
    {
        Byt jk = byt(j, k);
        // Ranges from 1, when no byte was replaced, to 256, when all four were.
        u16 q = (u16)((u32)(jk.pat + 1) * (jk.pat + 1));
        u16 j1 = jk.u, k1 = jk.l;
        u16 a2 = m1(j1, j1), b2 = m2(j1, j1);
        u16 a4 = m1(a2, a2), b4 = m2(b2, b2);
        u16 a6 = m1(a2, a4), b6 = m2(b2, b4);
        u16 a8 = m1(a2, a6), b8 = m2(b2, b6);
        u16 c2 = m1(k1, k1), d2 = m2(k1, k1);
        u16 c4 = m1(c2, c2), d4 = m2(d2, d2);
        u16 c5 = m1(k1, c4), d5 = m2(k1, d4);
        u16 c7 = m1(c2, c5), d7 = m2(d2, d5);
        u16 c9 = m1(c2, c7), d9 = m2(d2, d7);
        // The xor of two powers can bring back 0x00 or 0xFF bytes, so the words pass through byt
        // again. x and y become the running state, v and w feed the multipliers, and s and t are
        // kept for the end of authenticator().
        Byt r1 = byt(a4 ^ b4, m2(c5 ^ d5, q));
        Byt r2 = byt(a6 ^ b6, c7 ^ d7);
        Byt r3 = byt(a8 ^ b8, c9 ^ d9);
        x = r1.u;
        y = r1.l;
        v = r2.u;
        w = r2.l;
        s = r3.u;
        t = r3.l;
    }

    void step(u16 m)
    {
        v = (u16)((v << 1) | (v >> 15));
        u16 e = v ^ w;
        x ^= m;
        y ^= m;
        // f uses y and g uses x, both after taking in m but before either multiplication, so both
        // must be computed before x is overwritten.
        u16 f = (u16)((u16)(e + y) | PT_MAA_A) & PT_MAA_C;
        u16 g = (u16)((u16)(e + x) | PT_MAA_B) & PT_MAA_D;
        x = m1(x, f);
        y = m2(y, g);
    }
};

} // namespace

// Words 5 and 6, bytes 10 to 13, are left out, so a checksum and authenticator already in place do
// not change the sum. An odd last byte counts as a low byte.
std::uint16_t checksum(const std::uint8_t *pkt, std::size_t len)
{
    u32 sum = (len & 1) ? pkt[len - 1] : 0;
    for (std::size_t i = 0; i < len / 2; i++)
        if (i != 5 && i != 6)
            sum += word_at(pkt, i);
    // One fold may carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum >> 16) + (sum & 0xFFFF);
    return (u16)~sum;
}

std::uint16_t authenticator(const std::uint8_t *pkt, std::size_t len, std::uint32_t key, bool full)
{
    // len must be at least 14, or the unsigned subtraction wraps.
    std::size_t n = len - 14;
    // The short form covers at most 9 bytes after the header. cover is then 23: byte 22 goes in
    // alone, then words 10 down to 7.
    if (!full && n >= 10)
        n = 9;
    std::size_t cover = n + 14;
    u16 j = (u16)(word_at(pkt, 0) + word_at(pkt, 1) + word_at(pkt, 3) + (key >> 16) + PT_MAA_J_SEED);
    u16 k = (u16)(word_at(pkt, 2) + word_at(pkt, 4) + word_at(pkt, 5) + (key & 0xFFFF) + PT_MAA_K_SEED);
    Maa st(j, k);
    if (cover & 1)
        st.step(pkt[cover - 1]);
    for (std::size_t i = cover / 2; i > 7; i--)
        st.step(word_at(pkt, i - 1));
    // Word 6 is skipped because it holds the authenticator itself.
    const int hdr[6] = {5, 4, 3, 2, 1, 0};
    for (int i : hdr)
        st.step(word_at(pkt, (std::size_t)i));
    st.step(st.s);
    st.step(st.t);
    return st.x ^ st.y;
}

void seal(std::vector<std::uint8_t> &pkt, std::uint32_t key)
{
    u16 c = checksum(pkt.data(), pkt.size());
    pkt[10] = (std::uint8_t)(c >> 8);
    pkt[11] = (std::uint8_t)c;
    // The checksum must already be stored, since authenticator() reads word 5. The top bit of byte
    // 3 selects the short form.
    u16 m = authenticator(pkt.data(), pkt.size(), key, !(pkt[3] & 0x80));
    pkt[12] = (std::uint8_t)(m >> 8);
    pkt[13] = (std::uint8_t)m;
}

std::uint32_t parse_ipv4(const std::string &dotted)
{
    unsigned a, b, c, d;
    if (std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return 0;
    return a << 24 | b << 16 | c << 8 | d;
}

std::string ipv4_text(std::uint32_t ip)
{
    std::ostringstream o;
    o << (ip >> 24) << '.' << ((ip >> 16) & 255) << '.' << ((ip >> 8) & 255) << '.' << (ip & 255);
    return o.str();
}

// The 16-bit length counts the elements only, not the 9 bytes of head before them.
std::vector<std::uint8_t> message(std::uint32_t call_id, std::uint8_t slot, std::uint8_t code,
                                  const std::vector<std::uint8_t> &elements)
{
    std::vector<std::uint8_t> m = {(std::uint8_t)(call_id >> 24), (std::uint8_t)(call_id >> 16),
                                   (std::uint8_t)(call_id >> 8),  (std::uint8_t)call_id,
                                   slot, KLP_ENVELOPE_TWO, code,
                                   (std::uint8_t)(elements.size() >> 8), (std::uint8_t)elements.size()};
    m.insert(m.end(), elements.begin(), elements.end());
    return m;
}

// Messages are joined with their heads. Two of 9 and 12 bytes give an outer length of 21 and 30
// bytes in all.
std::vector<std::uint8_t> bundle(const std::vector<std::vector<std::uint8_t>> &messages)
{
    std::vector<std::uint8_t> body;
    for (const auto &m : messages)
        body.insert(body.end(), m.begin(), m.end());
    return message(0, 0, KLP_MSG_BUNDLE, body);
}

} // namespace kest
