// The older build's mail as the server receives it: the date without
// weekday and with a capital month, the plain subject, the text forms, and
// the attachment in blocks of 15,984 bytes whose base64 decodes to a WAV
// header worked out by hand, the preamble and the message.
#include "legacy_mail.h"

#include "control/boardorders.h"
#include "mail/compose.h"

using namespace legacy_mail_test;

namespace {
// Formats mail text for a queued entry and compares it exactly, or sends a mail to a scripted
// server on this port and takes the received data apart. The server is started before the send and
// stopped before its data is read. The attachment is cut out between its disposition line and the
// closing boundary, decoded, and compared with a WAV header built here followed by the stored
// voice bytes.
constexpr u16 PORT = 2633;

class LegacyCompose : public LegacyMail {
protected:
    void TearDown() override
    {
        // The nation code outlives a test, and the text forms depend on it, so it is cleared each
        // time.
        note_nation(0);
        LegacyMail::TearDown();
    }
    std::string sub_header()
    {
        FormatSubHeader(0, sndBuffer);
        return sndBuffer;
    }
};

// Low byte first, as WAV fields are stored: 40,050 is 0x9C72 and becomes 72 9C 00 00.
void le32(std::string &s, u32 v)
{
    for (int i = 0; i < 4; i++)
        s.push_back(char(v >> (8 * i)));
}

// The 58-byte WAV header of L voice bytes, field by field.
std::string wav_header(u32 l)
{
    std::string h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 58 header bytes less 8 makes 50, plus the
    // voice bytes.
    le32(h, l + 50);
    h += "WAVEfmt ";
    le32(h, 18);
    // Format 7 is mu-law, on one channel. The length is passed explicitly because the text holds
    // zero bytes, at which a plain C string would end. With the two rates and the 6 bytes after
    // them this fills the 18 bytes announced above.
    h += std::string("\x07\x00\x01\x00", 4);
    le32(h, 8000);
    le32(h, 8000);
    h += std::string("\x01\x00\x08\x00\x00\x00", 6);
    h += "fact";
    le32(h, 4);
    // The fact chunk counts samples; at one byte per sample that equals the number of voice bytes.
    le32(h, l);
    h += "data";
    le32(h, l);
    return h;
}

TEST_F(LegacyCompose, HeaderLines)
{
    vm_q_msg &m = entry(PORT);
    std::strcpy(m.addr.from, "voicemail@vmboard.local");
    FormatHeader(0, sndBuffer);
    EXPECT_EQ(std::string(sndBuffer), "Date: 27 DEC 26 01:02:03 +0930\r\n"
                                      "From:  <voicemail@vmboard.local>\r\n"
                                      "To: box200@bench.test\r\n"
                                      "Subject: Tovra Msg: From 119 To 200\r\n"
                                      "Content-Type: Multipart/Mixed;\r\n"
                                      "\tboundary=\"=Tovra_RUMO_QXE\"\r\n"
                                      "MIME-Version: 1.0\r\n\r\n");
}

TEST_F(LegacyCompose, TextForms)
{
    const std::string head = "\r\n--=Tovra_RUMO_QXE\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n";
    struct Case {
        const char *name;
        u16 nation;
        u32 caller;
        u8 inbound;
        const char *body;
    };
    // Callers 0 and 0xFFFFFFFF both count as outside, so the number comes from cli and the label
    // is CO; caller 0x119 is printed by its hex digits as STA 119. With inbound 0 the two numbers
    // change sides while the labels stay. Under 0xFF46 an outside call puts the month first and an
    // inside one the day; the other nation uses the longer wording.
    const Case cases[] = {
        {"ff46_outside_inbound", 0xFF46, 0xFFFFFFFF, 1,
         "\r\n Bench PBX (vmboard.local)  \r\n\r\n DEC/27/2026 01:02:03 \r\n [CO 0317] -> [STA 200]"},
        {"ff46_outside_outbound", 0xFF46, 0, 0,
         "\r\n Bench PBX (vmboard.local)  \r\n\r\n DEC/27/2026 01:02:03 \r\n [CO 200] -> [STA 0317]"},
        {"ff46_with_caller", 0xFF46, 0x119, 1,
         "\r\n Bench PBX (vmboard.local)  \r\n\r\n 27/DEC/2026 01:02:03 \r\n [STA 119] -> [STA 200]"},
        {"other_outside", 0x0052, 0, 1,
         "\r\n System: Bench PBX, Domain: vmboard.local  \r\n\r\n Date DEC/27/2026, Time 01:02:03 \r\n"
         " From [CO 0317] To [STA 200]"},
    };
    for (const Case &c : cases) {
        vm_q_msg &m = entry(PORT);
        m.minfo.attach = 0;
        m.sta.caller = c.caller;
        m.minfo.inbound = c.inbound;
        std::strcpy(m.sta.cli, "0317");
        note_nation(c.nation);
        EXPECT_EQ(sub_header(), head + c.body) << c.name;
    }
}

TEST_F(LegacyCompose, AttachmentBlocksDecodeToTheMessage)
{
    // The two parts differ in length, so a swapped or missing part would show. Together they make
    // the 40,000 bytes given to the header.
    const std::string pre = voice(10000, 5), msg = voice(30000, 9);
    spill(path("/mnt/nand1/msg/17.pre"), pre);
    write_msg(17, msg, "/mnt/nand1/msg/17.pre");
    ScriptedPeer p(PORT);
    p.replies["EHLO"] = "250 peer\r\n";
    p.start();
    entry(PORT);
    ASSERT_EQ(email_send(0), 0);
    p.stop();
    // The main build's trace of the opened file is not this build's.
    EXPECT_EQ(printed().find("usr.fd = "), std::string::npos);
    const std::string data = p.data();
    const std::string disp = "Content-Disposition: attachment; filename=\"202612270102_from_119_to_200.wav\"\r\n\r\n";
    const size_t at = data.find(disp);
    ASSERT_NE(at, std::string::npos);
    const size_t end = data.find("\r\n\r\n--=Tovra_RUMO_QXE--\r\n\r\n.\r\n");
    ASSERT_NE(end, std::string::npos);
    const std::string text = data.substr(at + disp.size(), end - at - disp.size());
    EXPECT_EQ(unbase64(text), wav_header(40000) + pre + msg);
    // 40,058 bytes: blocks of 15,984, 15,984 and 8,090; every line is 76
    // characters but the last of each block (32, 32, 72).
    std::vector<size_t> lens;
    for (size_t a = 0, e; (e = text.find("\r\n", a)) != std::string::npos; a = e + 2)
        lens.push_back(e - a);
    // 15,984 bytes become 21,312 characters: 280 full lines and one of 32. The remaining 8,090
    // become 10,788: 141 full lines and one of 72. As 15,984 divides by 3, the first two blocks
    // end without padding and the whole text decodes in one go.
    ASSERT_EQ(lens.size(), 281u + 281 + 142);
    for (size_t i = 0; i < lens.size(); i++) {
        const size_t want = i == 280 || i == 561 ? 32 : i == lens.size() - 1 ? 72 : 76;
        ASSERT_EQ(lens[i], want) << "line " << i;
    }
}

TEST_F(LegacyCompose, NoMessageFileGoesOnWithoutAttachmentData)
{
    ScriptedPeer p(PORT);
    p.replies["EHLO"] = "250 peer\r\n";
    p.start();
    entry(PORT);
    // Empties the print line, so that the notice found below comes from this send.
    printed();
    ::testing::internal::CaptureStdout();
    const int r = email_send(0);
    // The capture is ended before the assertion: a failed ASSERT leaves the test at once, and
    // stdout would stay redirected.
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(r, 0);
    p.stop();
    EXPECT_NE(printed().find(" 00> no file to be sent.. proceeding..\r\n"), std::string::npos);
    // The notice belongs on the print line only and must not appear on stdout as well.
    EXPECT_EQ(out.find("no file to be sent"), std::string::npos) << out;
    const std::string data = p.data();
    // With no data, the blank line that ends the part's header is followed directly by the line
    // ends before the closing boundary.
    EXPECT_NE(data.find("filename=\"202612270102_from_119_to_200.wav\"\r\n\r\n\r\n\r\n--=Tovra_RUMO_QXE--"),
              std::string::npos);
}
} // namespace
