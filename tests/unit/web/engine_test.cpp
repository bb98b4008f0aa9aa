// The download engine behind the upload form: packs installed from an
// upload, names, one download at a time, interrupted uploads, prompt-set
// packs, and the buffer's writes.
#include "web_env.h"

#include "pack_writer.h"
#include "runtime/config.h"
#include "web/engine.h"
#include "web/packs/packs.h"

#include <sys/mount.h>

using namespace web_test;

namespace {

// Fixture for tests that drive the engine through real HTTP requests. A test builds a pack in
// memory, wraps it with upload(), sends it with exchange(), then checks the answer page, the files
// under the board's root and g_bDownloading. That flag is shared by the whole process, so a test
// that sets it by hand also clears it.
class Engine : public WebServer {
protected:
    bool recording() const override { return false; }
    void SetUp() override
    {
        WebServer::SetUp();
        forget_working_rom_dir();
    }
    std::string upload(const std::string &name, const std::string &data, const std::string &type = "")
    {
        // The boundary passed to the body and to the request must be the same string, because the
        // server splits the body at the boundary that the header names.
        std::vector<std::pair<std::string, std::string>> fields;
        if (!type.empty())
            fields.push_back({"ORZPT_UPLOAD", type});
        return multipart_request("bnd7", multipart_body("bnd7", fields, "uploadfile", name, data));
    }
};

TEST_F(Engine, UploadedPackInstalls)
{
    // The three items cover three destinations: type 6 lands in /etc under its own name, type 4
    // carries web pages that the server then answers with, and type 5 becomes the program image.
    const std::string html = pack_test::items({{"fromPack.htm", "<p>from the pack</p>"}});
    const std::string pk = pack_test::pack({{6, "etc file", "web.conf"}, {4, html, ""}, {5, "image", ""}});
    // The name carries a full client-side path, and the install still succeeds, so only the part
    // after the last backslash may be judged as the file name.
    const Answer a = exchange({upload("C:\\up\\ab72Kx.rom", pk)});
    EXPECT_TRUE(a.redirect_to("upsuccess.htm")) << a.raw;
    EXPECT_EQ(read_file(path("/etc/web.conf")), "etc file");
    EXPECT_EQ(read_file(path("/home/_main_app1.rom")), "image");
    // Writing the image is not enough: autoload must name it as well.
    EXPECT_EQ(read_file(path("/etc/autoload")), "/home/_main_app1.rom");
    EXPECT_FALSE(std::filesystem::exists(path("/home/ab72Kx.rom")));
    // The expected text is exactly 20 characters long, so anything the server adds after the page
    // is left out of the comparison.
    EXPECT_EQ(get("/fromPack.htm").body.substr(0, 20), "<p>from the pack</p>");
    EXPECT_EQ(g_bDownloading, 0);
}

TEST_F(Engine, BadPacksAndNames)
{
    std::string pk = pack_test::pack({{6, "etc file", "web.conf"}});
    std::string bad = pk;
    // One flipped bit leaves name and length as they were, so this refusal can only come from the
    // pack's content. The next upload turns it round: an intact pack under a name that does not
    // fit, which gets a different page.
    bad[40] ^= 1;
    EXPECT_NE(exchange({upload("ab72Kx.rom", bad)}).body.find("File Upload Fail !!"), std::string::npos);
    EXPECT_NE(exchange({upload("image.rom", pk)}).body.find("Wrong File Name!!"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("/etc/web.conf")));
    EXPECT_FALSE(std::filesystem::exists(path("/home/image.rom")));
    EXPECT_FALSE(std::filesystem::exists(path("/home/ab72Kx.rom")));
    EXPECT_EQ(g_bDownloading, 0);
    // A voice file of a type outside the table.
    EXPECT_NE(exchange({upload("5.wav", "RIFF", "20")}).body.find("Wrong File Name!!"), std::string::npos);
}

TEST_F(Engine, SecondUploadDuringTheFirstFails)
{
    const std::string big = noise(400000, 5);
    const std::string pk = pack_test::pack({{6, big, "big.bin"}});
    const std::string first = upload("ab72Kx.rom", pk);
    const int fd = connect_to();
    // The pack alone is over 400,000 bytes, so this part leaves the request unfinished and the
    // first download stays open until the rest is sent below.
    send_all(fd, first.substr(0, 100000));
    // The server takes the bytes in on its own time, so the flag is polled for up to about a
    // second (100 waits of 10 ms).
    for (int i = 0; i < 100 && !g_bDownloading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(g_bDownloading, 1);
    const std::string other = pack_test::pack({{6, "other", "other.bin"}});
    const Answer second = exchange({upload("cd72Kx.rom", other)});
    EXPECT_NE(second.body.find("File Upload Fail !!"), std::string::npos) << second.raw;
    // The refused second upload must not have touched the first one's buffer or file: the
    // remaining bytes complete it and the content is compared whole.
    send_all(fd, first.substr(100000));
    const Answer a = parse(read_all(fd));
    close(fd);
    EXPECT_TRUE(a.redirect_to("upsuccess.htm")) << a.raw;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 400,000 bytes of noise.
    EXPECT_TRUE(read_file(path("/etc/big.bin")) == big);
    EXPECT_FALSE(std::filesystem::exists(path("/etc/other.bin")));
    // A download that another source holds refuses the upload too.
    ASSERT_TRUE(download_claim());
    EXPECT_NE(exchange({upload("ab72Kx.rom", other)}).body.find("File Upload Fail !!"), std::string::npos);
    // This claim has no download behind it that would end it, so the test clears the flag itself.
    g_bDownloading = 0;
}

TEST_F(Engine, InterruptedUploadEndsItsDownload)
{
    const std::string pk = pack_test::pack({{6, noise(300000, 6), "cut.bin"}});
    const int fd = connect_to();
    send_all(fd, upload("ab72Kx.rom", pk).substr(0, 150000));
    for (int i = 0; i < 100 && !g_bDownloading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(g_bDownloading, 1);
    // Closing in mid-body is the only sign the server gets that the rest will not come.
    close(fd);
    for (int i = 0; i < 100 && g_bDownloading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_bDownloading, 0);
    EXPECT_FALSE(std::filesystem::exists(path("/home/ab72Kx.rom")));
    const std::string again = pack_test::pack({{6, "after", "after.bin"}});
    // The same name uploads and installs again, which shows that the cut download left neither its
    // claim nor half a file's state behind.
    EXPECT_TRUE(exchange({upload("ab72Kx.rom", again)}).redirect_to("upsuccess.htm"));
    EXPECT_EQ(read_file(path("/etc/after.bin")), "after");
}

TEST_F(Engine, PromptSetPackReplacesTheSetOnlyWhenWhole)
{
    write_file(path("/mnt/nand1/ppt/2/5.ppt"), "old five");
    write_file(path("/mnt/nand1/ppt/2/prompt.ver"), "ZQ74T old");
    // The sound item comes first, so unpacking straight into the set would already have
    // overwritten 5.ppt on reaching the second. That one climbs four levels, from /mnt/nand1/ppt/2
    // to the root and into /etc.
    const std::string bad = pack_test::items({{"5.ppt", "new"}, {"../../../../etc/x", "evil"}});
    EXPECT_NE(exchange({upload("ab74T1234.rom", bad, "2")}).body.find("File Upload Fail !!"), std::string::npos);
    EXPECT_EQ(read_file(path("/mnt/nand1/ppt/2/5.ppt")), "old five");
    EXPECT_FALSE(std::filesystem::exists(path("/etc/x")));
    // This pack has no 5.ppt. The set is replaced, not merged, so the old 5.ppt must be gone
    // afterwards.
    const std::string good = pack_test::items({{"6.ppt", "six"}, {"prompt.ver", "ZQ74T new"}});
    EXPECT_TRUE(exchange({upload("ab74T1234.rom", good, "2")}).redirect_to("upsuccess_no_reset.htm"));
    EXPECT_FALSE(std::filesystem::exists(path("/mnt/nand1/ppt/2/5.ppt")));
    EXPECT_EQ(read_file(path("/mnt/nand1/ppt/2/6.ppt")), "six");
    EXPECT_EQ(read_file(path("/mnt/nand1/ppt/2/prompt.ver")), "ZQ74T new");
    // Pack and type are those just accepted; only 74 became 75 in the name, so the name alone
    // causes the refusal.
    EXPECT_NE(exchange({upload("ab75T1234.rom", good, "2")}).body.find("Wrong File Name!!"), std::string::npos);
}

TEST_F(Engine, BufferWritesWholeBlocks)
{
    ASSERT_EQ(_DownloadInitialize("TFTP", "ZQ72K____,rom", 0), 1);
    EXPECT_EQ(_DownloadInitialize("TFTP", "ZQ72K____,rom", 0), 0) << "one download at a time";
    // The write position is asked for anew on each call because it moves as bytes are buffered.
    // The result is the count just taken in while nothing is written, and the count written once a
    // block goes out.
    auto fed = [](u32 n) {
        memset(download_write_pos(), 'x', n);
        return _DownloadProcessChunk(n, false);
    };
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(fed(2048), 2048u);
    // 31 chunks of 2048 make 63,488 bytes, so this one is 2047 bytes and stops a single byte short
    // of a 65,536-byte block.
    EXPECT_EQ(fed(65535 - 31 * 2048), u32(65535 - 31 * 2048));
    EXPECT_EQ(std::filesystem::file_size(path("/home/ZQ72K____,rom")), 0u) << "65,535 bytes stay buffered";
    // 65,535 + 10 = 65,545 bytes: one block of 65,536 is written and the 9 left over stay in the
    // buffer.
    EXPECT_EQ(fed(10), 65536u);
    EXPECT_EQ(download_buffered(), 9u);
    memset(download_write_pos(), 'y', 5);
    // The last chunk flushes whatever is there, block or not: 9 + 5 = 14 bytes, which brings the
    // file to 65,536 + 14 = 65,550.
    EXPECT_EQ(_DownloadProcessChunk(5, true), 14u);
    EXPECT_EQ(std::filesystem::file_size(path("/home/ZQ72K____,rom")), 65550u);
    // A failed end still cleans up: the flag is released and the file removed.
    EXPECT_EQ(_DownloadTerminate(), 0) << "not a pack";
    EXPECT_EQ(g_bDownloading, 0);
    EXPECT_FALSE(std::filesystem::exists(path("/home/ZQ72K____,rom")));
}

TEST(EngineText, CaseBlindCompare)
{
    EXPECT_EQ(kalip_stricmp("ABC", "abc"), 0);
    // A prefix is no match; the comparison must reach the end of both strings.
    EXPECT_EQ(kalip_stricmp("abc", "abcd"), -1);
    EXPECT_EQ(kalip_stricmp("", ""), -1);
    // A null pointer is accepted and counts as a mismatch.
    EXPECT_EQ(kalip_stricmp(nullptr, "a"), -1);
    EXPECT_EQ(kalip_stricmp("wav", "WAX"), -1);
}

}

namespace {

// A small file system for /home/http (and the voice volumes): an upload
// announced larger than its room gets the no-room page and writes nothing.
class NoRoom : public Engine {
protected:
    bool mounted = false;
    void SetUp() override
    {
        Engine::SetUp();
        for (const char *d : {"/home/http", "/mnt/nand1/msg", "/mnt/nand2"}) {
            const std::string p = path(d);
            // The index page is read before the mount, since the new file system hides what the
            // directory held, and is written back afterwards.
            const std::string keep = read_file(p + "/index.htm");
            // 64k is 65,536 bytes, well under the 200,000 the test uploads. Mounting needs
            // privileges, and without them the test is skipped, not failed.
            mounted = mount("tmpfs", p.c_str(), "tmpfs", 0, "size=64k") == 0;
            if (!mounted)
                GTEST_SKIP() << "no tmpfs in this namespace";
            if (!keep.empty())
                write_file(p + "/index.htm", keep);
        }
    }
    void TearDown() override
    {
        Engine::TearDown();
        if (mounted)
            for (const char *d : {"/home/http", "/mnt/nand1/msg", "/mnt/nand2"})
                umount2(path(d).c_str(), MNT_DETACH);
    }
};

TEST_F(NoRoom, UploadsLargerThanTheVolumesAreRefused)
{
    write_file(path("/mnt/nand1/msg/1_5.sys"), "old greeting");
    write_file(path("/etc/autoload"), "/home/http/_main_app2.rom");
    const std::string big = noise(200000, 30);
    const std::string pk = pack_test::pack({{5, big, ""}});
    const Answer a = exchange({upload("ab72Kx.rom", pk)});
    EXPECT_NE(a.body.find("Not Enough Space!!"), std::string::npos) << a.body;
    EXPECT_FALSE(std::filesystem::exists(path("/home/_main_app1.rom")));
    // A refusal must leave the board starting what it started before, so autoload keeps its old
    // path.
    EXPECT_EQ(read_file(path("/etc/autoload")), "/home/http/_main_app2.rom");
    // The same check for a voice file: the greeting already stored must survive an upload that
    // does not fit.
    const Answer g = exchange({upload("5.wav", "RIFF" + big, "41")});
    EXPECT_NE(g.body.find("Not Enough Space!!"), std::string::npos) << g.body;
    EXPECT_EQ(read_file(path("/mnt/nand1/msg/1_5.sys")), "old greeting");
    EXPECT_EQ(g_bDownloading, 0);
}

}
