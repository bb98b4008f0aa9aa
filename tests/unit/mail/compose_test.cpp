// Mail composition and the pure pieces of the SMTP client: base64 and the
// WAV header against hand-made vectors, the reply parser, the keyword
// test, the address check, the preamble check, and the header lines and
// text parts of an entry.
#include "channel/numtext.h"
#include "channel/preamble.h"
#include "control/boardorders.h"
#include "mail/compose.h"
#include "mail_fixture.h"
#include "runtime/base64.h"
#include "runtime/wavhdr.h"

using namespace mail_test;

namespace {

// Encodes in through one of the two base64 encoders, with line breaks or as one unbroken line. The
// buffer comes from base64_encoded_size, and out[n] must be zero because both encoders end their
// text. The returned length excludes that zero.
std::string b64(const std::string &in, bool lines = true)
{
    std::string out(base64_encoded_size(u32(in.size())), '\0');
    const u32 n = lines ? base64_encode(reinterpret_cast<const u8 *>(in.data()), out.data(), u32(in.size()))
                        : base64_encode_line(reinterpret_cast<const u8 *>(in.data()), out.data(), u32(in.size()));
    EXPECT_EQ('\0', out[n]);
    return out.substr(0, n);
}

TEST(Base64, KnownVectorsAndLineBreaks)
{
    EXPECT_EQ("", b64(""));
    EXPECT_EQ("YQ==", b64("a"));
    EXPECT_EQ("YWI=", b64("ab"));
    EXPECT_EQ("YWJj", b64("abc"));
    // The length 11 is given because the text holds zero bytes, at which a plain C string would
    // stop. Three full groups and two left-over bytes make 16 characters with one '='.
    EXPECT_EQ("AGJvYgBzM2NyZXQ=", b64(std::string("\0bob\0s3cret", 11)));
    // The bits of FB FF split into 62, 63 and 60, so this short input reaches both '+' and '/',
    // the last two characters of the alphabet.
    EXPECT_EQ("+/8=", b64("\xfb\xff"));
    // 57 bytes are one full line of 76 characters, ended by CR LF.
    const std::string l57 = b64(std::string(57, 'x'));
    EXPECT_EQ(78u, l57.size());
    EXPECT_EQ("\r\n", l57.substr(76));
    EXPECT_EQ(76u, b64(std::string(57, 'x'), false).size());
    // A full attachment block: 280 lines of 76 characters.
    const std::string block = b64(voice(MAIL_BLOCK, 3));
    // 280 lines take 280 * 57 = 15960 input bytes and give 280 * 78 = 21840 characters, each line
    // counted with its CR LF. Whole lines need no padding, so encoded blocks can follow one
    // another in one attachment.
    EXPECT_EQ(21840u, block.size());
    for (size_t i = 0; i < block.size(); i += 78)
        ASSERT_EQ("\r\n", block.substr(i + 76, 2)) << i;
    // Valid indexes run from 0 to 63. The first one beyond gives 0 instead of a read past the
    // alphabet.
    EXPECT_EQ(0, get_base64_value(64));
}

TEST(WavHeader, BytesForItsLength)
{
    // The RIFF size of an empty recording is 50, not 0: it counts all that follows its own field,
    // which is the 58 header bytes less the first 8.
    const u8 expect_zero[58] = {'R', 'I', 'F', 'F', 50, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                18,  0,   0,   0,   7,  0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0,
                                1,   0,   8,   0,   0,  0, 'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0,
                                0,   0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    // One byte more than the header, filled with 0x55, shows what each function does just past the
    // end: rumo_make_wav_header writes a zero at h[58], while rumo_web_make_wav_header leaves that
    // byte alone. A caller of the first therefore needs 59 bytes.
    u8 h[59];
    std::memset(h, 0x55, sizeof h);
    rumo_make_wav_header(h, 0);
    EXPECT_EQ(0, std::memcmp(expect_zero, h, 58));
    EXPECT_EQ(0, h[58]);
    std::memset(h, 0x55, sizeof h);
    rumo_web_make_wav_header(h, 488000);   // 0x00077240
    EXPECT_EQ(0x55, h[58]);
    // For 488000 bytes of sound the RIFF size is 0x77240 + 50 = 0x77272, stored low byte first.
    // The plain length appears twice, at offsets 46 and 54.
    const u8 riff[4] = {0x72, 0x72, 0x07, 0x00}, len[4] = {0x40, 0x72, 0x07, 0x00};
    EXPECT_EQ(0, std::memcmp(h + 4, riff, 4));
    EXPECT_EQ(0, std::memcmp(h + 46, len, 4));
    EXPECT_EQ(0, std::memcmp(h + 54, len, 4));
}

struct ReplyCase {
    const char *name;
    const char *text;
    // -1 stands for a text with no complete final line yet, so more has to be received before the
    // reply can be judged.
    int code;
};

class ReplyCode : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyCode, FinalLineGivesTheCode)
{
    const ReplyCase &c = GetParam();
    EXPECT_EQ(c.code, smtp_reply_code(c.text, u32(std::strlen(c.text))));
}

// A final line has three digits followed by a space or directly by CR LF, and it counts only once
// its CR LF is there. Lines with '-' after the code, or without a proper code, are passed over:
// "2x0 no" is skipped and the 250 after it is returned. With two final lines the first one wins.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCode,
    ::testing::Values(ReplyCase{"single", "220 ready\r\n", 220}, ReplyCase{"bare_code", "354\r\n", 354},
                      ReplyCase{"multi_line", "250-peer\r\n250-SIZE 10\r\n250 AUTH LOGIN\r\n", 250},
                      ReplyCase{"continuation_only", "250-peer\r\n250-SIZE 10\r\n", -1},
                      ReplyCase{"line_not_ended", "250 ok", -1}, ReplyCase{"half_a_line_end", "250 ok\r", -1},
                      ReplyCase{"too_short", "25\r\n", -1}, ReplyCase{"not_digits", "2x0 no\r\n250 yes\r\n", 250},
                      ReplyCase{"no_space_after_code", "250x\r\n", -1},
                      ReplyCase{"first_final_line_counts", "550 no\r\n250 ok\r\n", 550}),
    [](const auto &i) { return std::string(i.param.name); });

struct KeywordCase {
    const char *name;
    const char *text;
    const char *keyword;
    int found;
};

class Keyword : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(Keyword, OfferedWhereTheRulesSay)
{
    const KeywordCase &c = GetParam();
    EXPECT_EQ(c.found, IsKeywordSupported(c.text, c.keyword));
}

// A match needs a separator on both sides: '-', a space or '=' before the keyword, and a space,
// '=' or the line end after it. A keyword at the very start of the text, or at its end without CR
// LF, is therefore not found. Letter case is ignored, and a null text gives 0.
INSTANTIATE_TEST_SUITE_P(
    Ehlo, Keyword,
    ::testing::Values(KeywordCase{"auth_login_plain", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n", "AUTH", 1},
                      KeywordCase{"login_before_space", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n", "LOGIN", 1},
                      KeywordCase{"plain_at_line_end", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n", "PLAIN", 1},
                      KeywordCase{"auth_equals", "250-AUTH=LOGIN PLAIN\r\n", "AUTH", 1},
                      KeywordCase{"login_after_equals", "250-AUTH=LOGIN PLAIN\r\n", "LOGIN", 1},
                      KeywordCase{"lower_case", "250-starttls\r\n", "STARTTLS", 1},
                      KeywordCase{"at_the_very_start", "AUTH LOGIN\r\n", "AUTH", 0},
                      KeywordCase{"part_of_a_word", "250-XAUTHX\r\n", "AUTH", 0},
                      KeywordCase{"at_text_end", "250 STARTTLS", "STARTTLS", 0},
                      KeywordCase{"null_text", nullptr, "AUTH", 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Address, PlainAddrSpecOnly)
{
    // An address literal in brackets passes with four numbers; "a@[1.2.3]" below, with three, does
    // not.
    for (const char *ok : {"a@b", "box200@bench.test", "first.last+tag@mail.example.org", "x@[10.0.0.2]"})
        EXPECT_EQ(1, smtp_addr_ok(ok)) << ok;
    // Spaces, control characters and angle brackets are refused because the address is placed
    // inside an SMTP command line. A CR LF within it would end that line early, and the RSET here
    // would go out as a command of its own.
    for (const char *bad : {"", "nobody", "@b", "a@", "a b@c", "a@b c", "a@b\r\nRSET", "a\r\n@b", "<a@b>",
                            "a@b>", "a@@b", "a@b@c", ".a@b", "a..b@c", "a@b..c", "a@[1.2.3]", "a@b\tc",
                            "a\x7f@b"})
        EXPECT_EQ(0, smtp_addr_ok(bad)) << bad;
}

TEST(Preamble, OnlyTheMessagesOwnFile)
{
    char f[40];
    // Builds the path as a fixed field of 40 bytes padded with zeros. A text of 40 characters or
    // more would fill it and leave no terminator.
    auto field = [&](const char *s) {
        std::memset(f, 0, sizeof f);
        std::memcpy(f, s, std::min<size_t>(40, std::strlen(s)));
        return f;
    };
    EXPECT_EQ(1, usr_preamble_path_ok(17, field("/mnt/nand1/msg/17.pre")));
    EXPECT_EQ(1, usr_preamble_path_ok(17, field("/mnt/nand2/17.pre")));
    // The name must be exactly the message number and ".pre" in one of the message directories.
    // "017.pre" has the same value as 17 but is refused, as are another message's file, the .usr
    // file and paths that climb with "..".
    for (const char *bad : {"empty", "/mnt/nand1/msg/18.pre", "/mnt/nand1/msg/17.usr", "../../etc/autoload",
                            "/mnt/nand1/msg/../../../etc/autoload", "/mnt/nand2/017.pre", "/home/config1", ""})
        EXPECT_EQ(0, usr_preamble_path_ok(17, field(bad))) << bad;
    // Without its terminator within the 40 bytes the field is refused.
    std::memset(f, 'a', sizeof f);
    EXPECT_EQ(0, usr_preamble_path_ok(17, f));
}

TEST(NumberText, PackedDigitsAndDecimal)
{
    char t[12];
    // Each hex digit is one dialled digit, with A for 0, B for '*' and C for '#', and leading
    // zeros are skipped. So 0x2AA reads 2, A, A and gives "200". All F gives an empty text.
    change_logical_to_string(0x000002AA, t);
    EXPECT_STREQ("200", t);
    change_logical_to_string(0x0000BC19, t);
    EXPECT_STREQ("*#19", t);
    change_logical_to_string(0xFFFFFFFF, t);
    EXPECT_STREQ("", t);
    // Number 0 leaves the buffer as it was, so a caller must set the text beforehand if it may
    // meet 0.
    std::strcpy(t, "keep");
    change_physical_to_string(0, t);
    EXPECT_STREQ("keep", t);
    change_physical_to_string(65535, t);
    EXPECT_STREQ("65535", t);
}

class Compose : public MailFixture {};

TEST_F(Compose, HeaderLinesOfTheEntry)
{
    vm_q_msg &m = entry(25);
    m.sta.callee = 0x000002AA;
    std::strcpy(m.addr.from, "vm@board.test");
    FormatHeader(0, sndBuffer);
    // The tab makes the boundary line a continuation of Content-Type, and the empty line at the
    // end closes the headers.
    EXPECT_STREQ("Date: Sun, 27 Dec 2026 01:02:03 +0930\r\n"
                 "From:  <vm@board.test>\r\n"
                 "To: box200@bench.test\r\n"
                 "Subject: Tovra Msg: From 119 To 200\r\n"
                 "Content-Type: Multipart/Mixed;\r\n"
                 "\tboundary=\"=Tovra_RUMO_QXE\"\r\n"
                 "MIME-Version: 1.0\r\n\r\n",
                 sndBuffer);
    m.minfo.urgent = 1;
    // Day, month, two-digit year and weekday index: 95 becomes 1995, and the index 4 prints as
    // Fri.
    m.date = {1, 6, 95, 4};
    FormatHeader(0, sndBuffer);
    EXPECT_NE(nullptr, std::strstr(sndBuffer, "Date: Fri, 1 Jun 1995 01:02:03 +0930\r\n"));
    EXPECT_NE(nullptr, std::strstr(sndBuffer, "\r\nSubject: (URGENT!!) Tovra Msg: From 119 To 200\r\n"));
}

struct PartyCase {
    const char *name;
    // Packed digits of the station. Both 0 and 0xFFFFFFFF mean that there is none, and the other
    // party is then named by the text in sta.cli.
    u32 caller;
    u8 inbound;
    u16 nation;
    const char *body;
    const char *file;
};

class TextPart : public MailFixture, public ::testing::WithParamInterface<PartyCase> {};

TEST_P(TextPart, FormOfTheCaller)
{
    const PartyCase &c = GetParam();
    vm_q_msg &m = entry(25);
    m.sta.callee = 0x000002AA;
    m.sta.caller = c.caller;
    m.minfo.inbound = c.inbound;
    // Set in every case, so the cases with a station also show that the station goes before this
    // text.
    std::strcpy(m.sta.cli, "0301234");
    // The nation outlives the test, so it is put back right after the call, before any check.
    const u16 saved = nation();
    note_nation(c.nation);
    FormatSubHeader(0, sndBuffer);
    note_nation(saved);
    // The text part comes first, then the headers of the sound part. The last empty line ends
    // those headers, so the base64 data can follow directly.
    const std::string expect = std::string("\r\n--=Tovra_RUMO_QXE\r\nContent-Type: text/plain\r\n"
                                           "Content-Transfer-Encoding: 8bit\r\n") +
                               c.body +
                               "\r\n--=Tovra_RUMO_QXE\r\nContent-Type: audio/x-wav;\r\n\tname=\"" + c.file +
                               "\"\r\nContent-Transfer-Encoding: base64\r\n"
                               "Content-Disposition: attachment; filename=\"" +
                               c.file + "\"\r\n\r\n";
    EXPECT_EQ(expect, std::string(sndBuffer));
}

// An inbound message has the other party as sender and station 200 as receiver; outbound swaps
// them in both the text and the file name. The name starts with date, hour and minute, so 01:02:03
// gives 0102. Nation 0xFF46 changes the text but not the file name.
INSTANTIATE_TEST_SUITE_P(
    Parties, TextPart,
    ::testing::Values(
        PartyCase{"caller_inbound", 0x119, 1, 0,
                  "\r\n System: Bench PBX, Domain: board.test  \r\n\r\n Date DEC/27/2026, Time 01:02:03 \r\n"
                  " From [STA 119] To [STA 200]",
                  "202612270102_from_119_to_200.wav"},
        PartyCase{"caller_outbound", 0x119, 0, 0,
                  "\r\n System: Bench PBX, Domain: board.test  \r\n\r\n Date DEC/27/2026, Time 01:02:03 \r\n"
                  " From [STA 200] To [STA 119]",
                  "202612270102_from_200_to_119.wav"},
        PartyCase{"outside_inbound", 0xFFFFFFFF, 1, 0,
                  "\r\n System: Bench PBX, Domain: board.test  \r\n\r\n Date DEC/27/2026, Time 01:02:03 \r\n"
                  " From [CO 0301234] To [STA 200]",
                  "202612270102_from_0301234_to_200.wav"},
        PartyCase{"outside_outbound", 0, 0, 0,
                  "\r\n System: Bench PBX, Domain: board.test  \r\n\r\n Date DEC/27/2026, Time 01:02:03 \r\n"
                  " From [STA 200] To [CO 0301234]",
                  "202612270102_from_200_to_0301234.wav"},
        PartyCase{"caller_nation_ff46", 0x119, 1, 0xFF46,
                  "\r\n Bench PBX (board.test)  \r\n\r\n 27/DEC/2026 01:02:03 \r\n [STA 119] -> [STA 200]",
                  "202612270102_from_119_to_200.wav"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Compose, OrderTextsCannotBreakLinesOrNames)
{
    vm_q_msg &m = entry(25);
    m.sta.callee = 0x000002AA;
    m.sta.caller = 0;
    // CR, LF, DEL and tab are dropped everywhere, which keeps "Bcc:" inside the subject line. The
    // file name also loses slashes, backslashes and quotes, so "x@y/../" becomes "x@y.." and the
    // quoted name cannot end early.
    std::strcpy(m.sta.cli, "03\r\nBcc: x@y/../\\\"\x7f\t");
    FormatHeader(0, sndBuffer);
    EXPECT_NE(nullptr, std::strstr(sndBuffer, "\r\nSubject: Tovra Msg: From 03Bcc: x@y/../\\\" To 200\r\n"));
    EXPECT_EQ(nullptr, std::strstr(sndBuffer, "\r\nBcc"));
    FormatSubHeader(0, sndBuffer);
    EXPECT_NE(nullptr, std::strstr(sndBuffer, " From [CO 03Bcc: x@y/../\\\"] To [STA 200]"));
    EXPECT_NE(nullptr, std::strstr(sndBuffer, "name=\"202612270102_from_03Bcc: x@y.._to_200.wav\"\r\n"));
}

TEST_F(Compose, NoAttachmentPartWithoutTheFlag)
{
    vm_q_msg &m = entry(25);
    m.minfo.attach = 0;
    FormatSubHeader(0, sndBuffer);
    EXPECT_EQ(nullptr, std::strstr(sndBuffer, "audio/x-wav"));
    // Without an attachment there is nothing to open: the call succeeds and the descriptor stays
    // at -1.
    EXPECT_EQ(0, smtp_CheckFileData(0));
    EXPECT_EQ(-1, m.mfile.usr.fd);
}

struct OpenCase {
    const char *name;
    const char *field;
    bool pre_on_disk;
    bool takes_preamble;
};

class OpenMessage : public MailFixture, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenMessage, PreambleOnlyWhenItIsTheMessagesOwn)
{
    const OpenCase &c = GetParam();
    entry(25);
    write_msg(17, voice(1000, 1), c.field, "200", "/mnt/nand2");
    // This file exists, so the case that names it is refused for its path and not because the file
    // is missing.
    spill(path("/etc/autoload"), "image-slot-2");
    if (c.pre_on_disk)
        spill(path("/mnt/nand2/17.pre"), voice(300, 9));
    // The preamble is optional: one that is missing or refused does not stop the mail.
    ASSERT_EQ(0, smtp_CheckFileData(0));
    vm_q_msg &m = vm_q.msg[0];
    EXPECT_STREQ("/mnt/nand2/17.usr", m.mfile.usr.path);
    EXPECT_EQ(1000, m.mfile.usr.len);
    if (c.takes_preamble) {
        EXPECT_STREQ(c.field, m.mfile.pre.path);
        // An own preamble that is not on the disk keeps its path but adds no bytes.
        EXPECT_EQ(c.pre_on_disk ? 300 : 0, m.mfile.pre.len);
    } else {
        EXPECT_STREQ("empty", m.mfile.pre.path);
        EXPECT_EQ(-1, m.mfile.pre.fd);
    }
    // The total also counts the 58 bytes of the WAV header: 300 + 1000 + 58 = 1358 with the
    // preamble, 1058 when it is missing.
    EXPECT_EQ(m.mfile.pre.len + 1000 + 58, m.total_len);
    smtp_CloseFile(0);
}

INSTANTIATE_TEST_SUITE_P(Paths, OpenMessage,
                         ::testing::Values(OpenCase{"own", "/mnt/nand2/17.pre", true, true},
                                           OpenCase{"own_missing", "/mnt/nand2/17.pre", false, true},
                                           OpenCase{"none", "empty", true, false},
                                           OpenCase{"other_message", "/mnt/nand2/18.pre", true, false},
                                           OpenCase{"escape", "../../etc/autoload", true, false},
                                           OpenCase{"board_file", "/etc/autoload", true, false}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(Compose, MissingMessageOnBothVolumes)
{
    entry(25);
    // No file is on either volume yet. The short file written next must fail too, and leave no
    // descriptor behind in the entry.
    EXPECT_EQ(-1, smtp_CheckFileData(0));
    spill(path("/mnt/nand1/msg/17.usr"), std::string(100, 'x'));   // shorter than its header
    EXPECT_EQ(-1, smtp_CheckFileData(0));
    EXPECT_EQ(-1, vm_q.msg[0].mfile.usr.fd);
}

} // namespace
