// Voice-file wrappers: open modes, retries on failing reads and writes,
// remove and rename, the USB mount check.
#include "runtime/vmfile.h"
#include "lines_support.h"
#include "store_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace store_test;

namespace {

// Gives each test its own temporary root holding an empty message directory. The tests hand the
// wrappers board paths such as /mnt/nand1/msg/a and then look at the same file through
// root.path(), so a wrapper that went past the root would be noticed.
class VmFile : public ::testing::Test {
protected:
    TempRoot root;
    void SetUp() override { std::filesystem::create_directories(root.path("/mnt/nand1/msg")); }
    // The permission bits are masked to 07777, so the 0xFFFF returned when stat fails can't be
    // mistaken for a real mode.
    static u32 mode_of(const std::string &p)
    {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
    }
};

TEST_F(VmFile, OpenModes)
{
    const char *path = "/mnt/nand1/msg/u0001.vm";
    std::string real = root.path(path);
    EXPECT_EQ(VmFileOpen(nullptr, 0), -1);
    EXPECT_LT(VmFileOpen(path, 2), 0) << "read-write does not create";

    write_bytes(real, Bytes{1, 2, 3, 4});
    // Starts from 0600 so that the 0777 seen after the open can only have been set by VmFileOpen.
    chmod(real.c_str(), 0600);
    i32 fd = VmFileOpen(path, 2);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mode_of(real), 0777u);
    u8 buf[8];
    // Asking for 8 bytes of a 4-byte file returns the short count. The 0 that follows is end of
    // file, which must not be taken for a failing read and retried.
    EXPECT_EQ(VmFileRead(fd, sizeof buf, buf), 4) << "content kept";
    EXPECT_EQ(VmFileRead(fd, sizeof buf, buf), 0) << "end of file at once";
    EXPECT_EQ(VmFileClose(fd), 0);

    // Read-write-create starts from an empty new file.
    fd = VmFileOpen(path, VMFILE_RDWR_CREATE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(mode_of(real), 0777u);
    EXPECT_EQ(VmFileRead(fd, sizeof buf, buf), 0);
    const u8 data[] = {9, 8, 7};
    EXPECT_EQ(VmFileWrite(fd, 3, data), 3);
    EXPECT_EQ(VmFileWrite(fd, 0, data), 0);
    // A length of 0 succeeds and a negative one is refused. Neither may touch the file, which the
    // final comparison with {9, 8, 7} confirms.
    EXPECT_EQ(VmFileWrite(fd, -1, data), -1);
    // From offset 1 of {9, 8, 7} two bytes are left, so the read returns 2 and starts with 8.
    EXPECT_EQ(VmFileSeek(fd, 1, SEEK_SET), 1);
    EXPECT_EQ(VmFileRead(fd, sizeof buf, buf), 2);
    EXPECT_EQ(buf[0], 8);
    VmFileClose(fd);
    EXPECT_EQ(read_bytes(real), (Bytes{9, 8, 7}));

    // A resolved path is not resolved twice.
    fd = VmFileOpen(real.c_str(), 0);
    EXPECT_GE(fd, 0);
    VmFileClose(fd);
}

TEST_F(VmFile, RemoveAndRename)
{
    std::string a = root.path("/mnt/nand1/msg/a"), b = root.path("/mnt/nand1/msg/b");
    write_bytes(a, Bytes{1});
    // A read-only source shows that the 0777 on the target comes from the rename wrapper.
    chmod(a.c_str(), 0400);
    EXPECT_EQ(VmFileRename("/mnt/nand1/msg/a", "/mnt/nand1/msg/b"), 0);
    EXPECT_EQ(mode_of(b), 0777u);
    // The first rename took the source away, so this one has nothing to move.
    EXPECT_EQ(VmFileRename("/mnt/nand1/msg/a", "/mnt/nand1/msg/c"), -1);
    EXPECT_EQ(VmFileRemove("/mnt/nand1/msg/b"), 0);
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_EQ(VmFileRemove("/mnt/nand1/msg/b"), -1);
    std::filesystem::create_directory(root.path("/mnt/nand1/msg/dir"));
    // A bare unlink() refuses directories, so the wrapper has to handle them as well.
    EXPECT_EQ(VmFileRemove("/mnt/nand1/msg/dir"), 0) << "an empty directory is removed";
}

// A descriptor that fails every read: the read gives up with the error.
TEST_F(VmFile, ReadThatKeepsFailing)
{
    // Opening a directory gives a valid descriptor on which each read() fails with EISDIR, a
    // lasting error that needs no faulty device.
    int dfd = open(root.path("/mnt/nand1/msg").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    u8 buf[16];
    EXPECT_LT(VmFileRead(dfd, sizeof buf, buf), 0);
    EXPECT_LT(VmUmsFileRead(dfd, sizeof buf, buf), 0);
    close(dfd);
}

// The read of a message being mailed that keeps failing: its attempts
// follow at once and only the last one is reported.
TEST_F(VmFile, MailReadThatKeepsFailingIsReportedOnce)
{
    int dfd = open(root.path("/mnt/nand1/msg").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    u8 buf[16];
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::string> said =
        lines_test::printed_by([&] { EXPECT_EQ(VmUmsFileRead(dfd, sizeof buf, buf), -1); });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    ASSERT_EQ(said.size(), 1u);
    // The pattern has to match the whole line, including its \r\n. On Linux 21 is EISDIR, the
    // error of reading a directory, and -1 is the failed result.
    EXPECT_TRUE(std::regex_match(said[0], std::regex("[0-9]{6}\\] \\[" + std::to_string(dfd) +
                                                     "\\] VmUmsFileRead Error\\[21\\]\\[-1\\]\r\n")))
        << said[0];
    close(dfd);
}

// A write cut by the file size limit: -1, and the file keeps what was
// written.
TEST_F(VmFile, WriteCutShort)
{
    std::string real = root.path("/mnt/nand1/msg/big");
    // With the limit at 1000 bytes, the kernel takes 1000 of the 4000 and fails the next attempt.
    // The wrapper must report -1 for that, not the partial count.
    EXPECT_TRUE(holds_under_file_limit(1000, [] {
        i32 fd = VmFileOpen("/mnt/nand1/msg/big", VMFILE_RDWR_CREATE);
        Bytes data(4000, 0x42);
        return fd >= 0 && VmFileWrite(fd, 4000, data.data()) == -1;
    }));
    EXPECT_EQ(read_bytes(real), Bytes(1000, 0x42));
}

TEST_F(VmFile, UsbMountCheck)
{
    EXPECT_EQ(check_usb_mount(), 0) << "no mount table";
    std::filesystem::create_directories(root.path("/proc"));
    struct Case {
        const char *what;
        std::string table;
        i32 found;
    };
    // Longer than one 127-character piece: "none /" and the padding make 136 characters, so the
    // drive's name lies wholly in the second piece. In the last case the name starts at offset
    // 124, so "/de" ends one piece and "v/sda1" begins the next, and no match is expected.
    std::string pad(130, 'x');
    const Case cases[] = {
        {"no drive", "rootfs / rootfs rw 0 0\n/dev/mtdblock3 /mnt/nand1 yaffs2 rw 0 0\n", 0},
        {"drive", "rootfs / rootfs rw 0 0\n/dev/sda1 /mnt/usb vfat rw 0 0\n", 1},
        {"drive in a later piece of a long line", "none /" + pad + " /dev/sda1 rw 0 0\n", 1},
        {"name split across two pieces", "none /" + std::string(127 - 6 - 3, 'y') + "/dev/sda1 x\n", 0},
    };
    for (const Case &c : cases) {
        write_bytes(root.path("/proc/mounts"), Bytes(c.table.begin(), c.table.end()));
        EXPECT_EQ(check_usb_mount(), c.found) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(root.path("/tmp/mount.tbl")));
}

} // namespace
