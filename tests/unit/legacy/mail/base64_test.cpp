// The older build's base64 writers: vectors worked out by hand from the
// alphabet, the attachment form's line ends, and output buffers too small
// for the input.
#include "runtime/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "legacy_mail.h"

using legacy_mail_test::unbase64;

namespace {
std::string line(const std::string &in)
{
    std::string out(base64_line_size(u32(in.size())), '\0');
    out.resize(base64_encode(reinterpret_cast<const u8 *>(in.data()), out.data(), u32(in.size()), u32(out.size())));
    return out;
}

std::string bin(const std::string &in)
{
    std::string out(base64_bin_size(u32(in.size())), '\0');
    out.resize(
        Base64_encode_Bin(reinterpret_cast<const u8 *>(in.data()), out.data(), u32(in.size()), u32(out.size())));
    return out;
}

std::string bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char(i * 37 + 11);
    return s;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2)
        lines.push_back(text.substr(at, e - at));
    EXPECT_EQ(at, text.size()) << "text does not end with CR LF";
    return lines;
}
} // namespace

TEST(LegacyBase64, OneLineVectors)
{
    // "Man" = 0x4D 0x61 0x6E = 010011 010110 000101 101110 = T W F u.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"M", "TQ=="},        {"Ma", "TWE="},         {"Man", "TWFu"},
        {"f", "Zg=="},    {"fo", "Zm8="},       {"foo", "Zm9v"},        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff", 2), "AP8="},
        {std::string("\0box200\0secret", 14), "AGJveDIwMABzZWNyZXQ="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(line(c.first), c.second) << c.second;
    // No line breaks however long.
    const std::string long_text = line(bytes(300));
    EXPECT_EQ(long_text.size(), 400u);
    EXPECT_EQ(long_text.find('\r'), std::string::npos);
    EXPECT_EQ(unbase64(long_text), bytes(300));
}

TEST(LegacyBase64, AttachmentFormLines)
{
    char out[8] = "xxxxxxx";
    EXPECT_EQ(Base64_encode_Bin(reinterpret_cast<const u8 *>("a"), out, 0, sizeof out), 0u);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(bin("M"), "TQ==\r\n");
    EXPECT_EQ(bin("Man"), "TWFu\r\n");
    // 57 bytes fill one line exactly: no second CR LF at the end.
    EXPECT_EQ(bin(bytes(57)).size(), 78u);
    EXPECT_EQ(bin(bytes(57)).substr(76), "\r\n");
    EXPECT_EQ(bin(bytes(58)).size(), 76u + 2 + 4 + 2);
    // One block of the attachment: 15,984 bytes are 21,312 characters in
    // 281 lines, the last one 32 characters long.
    const std::string block = bytes(15984);
    const std::string text = bin(block);
    const std::vector<std::string> lines = split_lines(text);
    ASSERT_EQ(lines.size(), 281u);
    for (size_t i = 0; i + 1 < lines.size(); i++)
        ASSERT_EQ(lines[i].size(), 76u) << i;
    EXPECT_EQ(lines.back().size(), 32u);
    EXPECT_EQ(text.size(), 21312u + 281 * 2);
    EXPECT_EQ(unbase64(text), block);
}

TEST(LegacyBase64, NeverPastTheOutputBuffer)
{
    const std::string in = bytes(200);
    const std::string whole_line = line(in), whole_bin = bin(in);
    for (u32 size = 0; size <= 300; size++) {
        std::vector<char> buf(size + 16, '#');
        const u32 n = base64_encode(reinterpret_cast<const u8 *>(in.data()), buf.data(), u32(in.size()), size);
        for (u32 i = size; i < buf.size(); i++)
            ASSERT_EQ(buf[i], '#') << "one line, size " << size;
        if (size > 0) {
            ASSERT_LT(n, size);
            ASSERT_EQ(buf[n], '\0');
            ASSERT_EQ(std::string(buf.data(), n), whole_line.substr(0, n));
            ASSERT_EQ(n % 4, 0u);
        }
        std::fill(buf.begin(), buf.end(), '#');
        const u32 m = Base64_encode_Bin(reinterpret_cast<const u8 *>(in.data()), buf.data(), u32(in.size()), size);
        for (u32 i = size; i < buf.size(); i++)
            ASSERT_EQ(buf[i], '#') << "attachment form, size " << size;
        if (size > 0) {
            ASSERT_LT(m, size);
            ASSERT_EQ(buf[m], '\0');
            // Whole groups as far as they fit, the text ended by CR LF
            // when there was room for it.
            std::string got(buf.data(), m);
            if (got.size() >= 2 && got.compare(got.size() - 2, 2, "\r\n") == 0)
                got.resize(got.size() - 2);
            ASSERT_EQ(got, whole_bin.substr(0, got.size()));
        }
    }
}

TEST(LegacyBase64, AlphabetTest)
{
    std::string yes;
    for (int c = 0; c < 256; c++)
        if (is_base64(static_cast<unsigned char>(c)))
            yes.push_back(char(c));
    EXPECT_EQ(yes, "+/0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}
