// Voice files through the upload form: WAV files as greetings and prompts
// (chunks, formats, pad bytes, numbers), greeting packs in and out, and old
// voice data kept when an upload is bad.
#include "web_env.h"

#include "web/voicefile.h"

using namespace web_test;

namespace {

// Lowest byte first, as RIFF files store their numbers: 5001 is 0x1389 and becomes 89 13 00 00.
void le32(std::string &b, u32 v)
{
    for (int i = 0; i < 4; ++i)
        b += char(v >> (8 * i));
}

void le16(std::string &b, u16 v)
{
    b += char(v);
    b += char(v >> 8);
}

// The size field holds the length without the pad byte. "odd" gives size 3 but takes 4 + 4 + 3 + 1
// = 12 bytes. With pad false the next chunk starts one byte too early for a reader that follows
// the RIFF rule.
std::string chunk(const char *id, const std::string &body, bool pad = true)
{
    std::string b(id, 4);
    le32(b, u32(body.size()));
    b += body;
    if (pad && body.size() % 2)
        b += '\0';
    return b;
}

// The defaults describe mu-law, tag 7, mono at 8000 bytes a second. The closing zero is the size
// of the format extension, which makes the body 18 bytes and the whole chunk 26.
std::string fmt(u16 tag = 7, u32 rate = 8000, u32 bytes = 8000, u16 bits = 8)
{
    std::string f;
    le16(f, tag);
    le16(f, 1);
    le32(f, rate);
    le32(f, bytes);
    le16(f, 1);
    le16(f, bits);
    le16(f, 0);
    return chunk("fmt ", f);
}

std::string wav(const std::string &chunks)
{
    std::string b = "RIFF";
    // The RIFF size leaves out its own eight header bytes but counts the four of "WAVE", hence the
    // 4.
    le32(b, u32(chunks.size() + 4));
    return b + "WAVE" + chunks;
}

class Voice : public WebServer {
protected:
    // Keeps the callbacks that the server start registers, so uploads reach the real voice file
    // code and not the Recorder.
    bool recording() const override { return false; }
    // The type field stands before the file in the form, so the server has read it when the file
    // data begins.
    Answer upload(const std::string &name, const std::string &data, int type)
    {
        return exchange({multipart_request(
            "vb", multipart_body("vb", {{"ORZPT_UPLOAD", std::to_string(type)}}, "uploadfile", name, data))});
    }
    std::string samples = noise(5001, 17);
    // Both volumes lie on one file system here: a greeting goes to either,
    // whichever had more room at that moment; never to both.
    std::string greeting(const std::string &name)
    {
        const bool one = std::filesystem::exists(path("/mnt/nand1/msg/" + name));
        const bool two = std::filesystem::exists(path("/mnt/nand2/" + name));
        EXPECT_FALSE(one && two) << name << " on both volumes";
        // When neither volume has the file, the second path is read and gives "", so a comparison
        // with real samples fails.
        return read_file(path(one ? "/mnt/nand1/msg/" + name : "/mnt/nand2/" + name));
    }
};

TEST_F(Voice, WaveFileBecomesAGreeting)
{
    // The name carries a Windows directory that must not reach the stored name. The three-byte
    // LIST body makes the reader skip a pad byte before it can find the next chunk.
    const std::string file = wav(fmt() + chunk("LIST", "odd") + chunk("fact", "\x89\x13\0\0") + chunk("data", samples));
    EXPECT_TRUE(upload("C:\\rec\\3_12.wav", file, 43).redirect_to("upsuccess_no_reset.htm"));
    EXPECT_TRUE(greeting("3_12.sys") == samples);
    // Downloaded back as a WAV file of the same samples.
    const Answer a = get("/3_12.wav");
    // 58 bytes come before the samples, and nothing follows them although 5001 is odd: the body is
    // 5059 bytes long.
    EXPECT_EQ(a.body.size(), samples.size() + 58);
    EXPECT_TRUE(a.body.substr(58) == samples);
    // "012.wav" is greeting 12 again and replaces it.
    const std::string other = noise(300, 18);
    // This name has no "3_" in front, so the set comes from upload type 43 alone.
    EXPECT_TRUE(upload("012.wav", wav(fmt() + chunk("data", other)), 43).redirect_to("upsuccess_no_reset.htm"));
    EXPECT_EQ(greeting("3_12.sys"), other);
    EXPECT_FALSE(std::filesystem::exists(path("/mnt/nand1/msg/3_012.sys")));
    EXPECT_FALSE(std::filesystem::exists(path("/mnt/nand2/3_012.sys")));
    EXPECT_EQ(g_bDownloading, 0);
}

TEST_F(Voice, PromptsGoToTheirSet)
{
    // SetUp creates only the msg directory itself, so the prompt directories are made here. Type
    // 15 stores below msg/5 and type 12 below ppt/2.
    std::filesystem::create_directories(path("/mnt/nand1/msg/5"));
    std::filesystem::create_directories(path("/mnt/nand1/ppt/2"));
    EXPECT_TRUE(upload("17.wav", wav(fmt() + chunk("data", samples)), 15).redirect_to("upsuccess_no_reset.htm"));
    EXPECT_TRUE(read_file(path("/mnt/nand1/msg/5/17.ppt")) == samples);
    // A .ppt name is accepted too, but the content still has to be a WAV file; only its two sample
    // bytes are stored.
    EXPECT_TRUE(upload("17.ppt", wav(fmt() + chunk("data", "ab")), 12).redirect_to("upsuccess_no_reset.htm"));
    EXPECT_EQ(read_file(path("/mnt/nand1/ppt/2/17.ppt")), "ab");
}

struct BadWave {
    const char *what;
    std::string file;
};

TEST_F(Voice, BadWaveFilesKeepTheOldGreeting)
{
    // Type 41 with "5.wav" aims at exactly this file, so an upload that wrote too early would
    // show.
    write_file(path("/mnt/nand1/msg/1_5.sys"), "old greeting");
    std::string many;
    // Sixty padded chunks of 10 bytes each, and no data chunk among them.
    for (int i = 0; i < 60; ++i)
        many += chunk("junk", "x");
    // Each file departs from a good one in one respect. In the last, the LIST chunk says 3 bytes
    // and has no pad, so a reader that skips the pad takes "ata" and a size byte for the next
    // chunk's id.
    const BadWave cases[] = {
        {"pcm", wav(fmt(1, 8000, 16000, 16) + chunk("data", samples))},
        {"alaw", wav(fmt(6) + chunk("data", samples))},
        {"11 kHz", wav(fmt(7, 11025, 11025) + chunk("data", samples))},
        {"data first", wav(chunk("data", samples) + fmt())},
        {"no data", wav(fmt() + many)},
        {"not riff", "RIFX" + wav(fmt() + chunk("data", samples)).substr(4)},
        {"not wave", wav(fmt() + chunk("data", samples)).replace(8, 4, "AVI ")},
        {"odd chunk without pad", wav(fmt() + chunk("LIST", "odd", false) + chunk("data", samples))},
    };
    for (const BadWave &c : cases) {
        const Answer a = upload("5.wav", c.file, 41);
        EXPECT_NE(a.body.find("Invalid File Format!!"), std::string::npos) << c.what << ": " << a.body;
        EXPECT_EQ(read_file(path("/mnt/nand1/msg/1_5.sys")), "old greeting") << c.what;
    }
    const std::string whole = wav(fmt() + chunk("data", samples));
    // The form is complete but the WAV file inside it is short: the data chunk announces 5001
    // bytes and 4002 are there. That counts as a failed upload, not as a wrong format.
    const Answer cut = upload("5.wav", whole.substr(0, whole.size() - 1000), 41);
    EXPECT_NE(cut.body.find("File Upload Fail !!"), std::string::npos) << cut.body;
    EXPECT_EQ(read_file(path("/mnt/nand1/msg/1_5.sys")), "old greeting");
    // Uploads that fail must not leave their temporary files behind.
    for (auto &e : std::filesystem::directory_iterator(path("/mnt/nand1/msg")))
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(Voice, GreetingPackOutAndBackIn)
{
    write_file(path("/mnt/nand1/msg/2_3.sys"), "three");
    write_file(path("/mnt/nand2/2_7.sys"), "seven");
    const Answer pk = get("/SGTYPE2.rom");
    // The pack starts with a two-byte count. Each greeting then has a two-byte 9, which equals
    // four length bytes plus a five-byte name, then the data length 5, the name and the data.
    // Numbers are high byte first, and names lose their "2_", so the pack fits any type.
    const std::string want = std::string("\0\x02\0\x09\0\0\0\x05", 8) + "3.sys" + "three" +
                             std::string("\0\x09\0\0\0\x05", 6) + "7.sys" + "seven";
    EXPECT_EQ(pk.body, want);
    EXPECT_NE(pk.header.find("Content-type: xxx"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("/home/http/SGTYPE2.rom"))) << "removed with its connection";
    EXPECT_NE(get("/SGTYPE5.rom").body.find("TYPE 5] No System Greetings!!"), std::string::npos);
    // The pack uploaded as type 4 recreates the greetings there.
    write_file(path("/mnt/nand1/msg/4_9.sys"), "old nine");
    EXPECT_TRUE(upload("SGTYPE2.rom", pk.body, 34).redirect_to("upsuccess_no_reset.htm"));
    EXPECT_EQ(greeting("4_3.sys"), "three");
    EXPECT_EQ(greeting("4_7.sys"), "seven");
    // An upload replaces the whole set of its type, so a greeting that is not in the pack goes
    // away.
    EXPECT_FALSE(std::filesystem::exists(path("/mnt/nand1/msg/4_9.sys")));
    // A bad pack keeps the old greetings of the type.
    std::string evil = std::string("\0\x01\0\x14\0\0\0\x01", 8) + "../../../etc/x.sys" + "e";
    // The entry's name climbs out of the voice directory; the upload has to fail as a whole.
    EXPECT_NE(upload("SGTYPE4.rom", evil, 34).body.find("File Upload Fail"), std::string::npos);
    EXPECT_EQ(greeting("4_3.sys"), "three");
    // The second greeting announces 5 bytes and only 3 are left. The first one is intact, yet the
    // upload still has to fail.
    std::string cut = pk.body.substr(0, pk.body.size() - 2);
    EXPECT_NE(upload("SGTYPE4.rom", cut, 34).body.find("File Upload Fail"), std::string::npos);
    EXPECT_EQ(greeting("4_7.sys"), "seven");
}

TEST(VoiceNames, Numbers)
{
    // The number is what follows the underscore, not the set in front of it.
    EXPECT_EQ(voice_file_number("3_12.wav"), 12u);
    // The leading zero does not make it octal, which would give 10.
    EXPECT_EQ(voice_file_number("012.wav"), 12u);
    EXPECT_EQ(voice_file_number("0.ppt"), 0u);
    EXPECT_EQ(voice_file_number("999.ppt"), 999u);
    // A name without a number gives 0, the same as "0.ppt", so callers cannot tell these apart.
    EXPECT_EQ(voice_file_number("a.wav"), 0u);
}

}
