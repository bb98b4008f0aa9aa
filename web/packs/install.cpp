// The installer of merged-file packs: header checks (revision, CRC-32,
// length), then the entries in order: boot loader and kernel to flash, the
// application image to the slot not running with the marker naming it,
// files for /etc and /home with device nodes, web pages, scripts, archives.
#include "web/packs/packs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "board/devnode.h"
#include "board/paths.h"
#include "board/shell.h"
#include "control/mainloop.h"
#include "runtime/bootenv.h"
#include "runtime/bytes.h"
#include "runtime/print.h"

// Installs a merged pack from one shared file descriptor. DeMergeFile opens the pack, has the
// header checked, seeks to the first entry and lets install_entries read the entry headers one by
// one; a table picks the handler by type. A handler that succeeds must leave the descriptor just
// behind its entry's data, since the next header is read from there. PackRun carries the
// descriptor, the current target and the flash results through the handlers. The two variables
// here outlive an install: the refusal mark stays until cleared, and the running slot stays cached
// until it is forgotten.
static u8 g_InvalidNandSize;           // a pack was refused for its revision
static i32 giActiveWorkingRomDir = -1; // slot of the running image, -1 until asked

u8 pack_refused_for_revision() { return g_InvalidNandSize; }
void pack_clear_refused() { g_InvalidNandSize = 0; }
void forget_working_rom_dir() { giActiveWorkingRomDir = -1; }

namespace {

constexpr char SLOT1[] = "/home/_main_app1.rom";
constexpr char SLOT2[] = "/home/http/_main_app2.rom";
constexpr char MARKER[] = "/etc/autoload";
constexpr u32 FLASH_BOOT = 0;
constexpr u32 FLASH_KERNEL = 0x80000;
// The four areas lie back to back, one ENV_SECTOR each: 0x3f0000 + 8192 = 0x3f2000, and so on up
// to 0x3f6000.
constexpr u32 FLASH_MAC = 0x3f0000;
constexpr u32 FLASH_ENV = 0x3f2000;
constexpr u32 FLASH_ENV_BACKUP = 0x3f4000;
constexpr u32 FLASH_ENV_BACKUP2 = 0x3f6000;
constexpr u32 ENV_SECTOR = 8192;

bool exists(const char *path)
{
    return access(board_path(path).c_str(), F_OK) == 0;
}

// Copies the entry's data from the pack to flash, sector by sector.
bool write_flash(int pack, u32 base, u32 length, const char *what, u32 *written)
{
    std::vector<u8> buf;
    u32 done = 0;
    while (done < length) {
        // The size is asked for at each address, so sectors of unequal size work. The last piece
        // may be shorter: 100000 bytes over 65536-byte sectors go as 65536 and 34464.
        const i32 sector = getflashsectorsize(base + done);
        if (sector < 1)
            break;
        const u32 n = std::min<u32>(u32(sector), length - done);
        buf.resize(n);
        if (MergeFileRead(pack, n, buf.data()) != int(n))
            break;
        if (setflashsectordata(base + done, n, buf.data()) != i32(n))
            break;
        MergeFile_printf("DeMerge:: %s [0x%08x] size %ld \r\n", what, base + done, long(n));
        usleep(50);
        done += n;
    }
    *written = done;
    return done == length;
}

// Moves the environment (and the MAC sector before it) to its place.
bool move_environment()
{
    const i32 env = getflashsectorenv();
    MergeFile_printf("DeMerge:: Armboot Get Env Addr [0x%08x] \r\n", u32(env));
    if (env < 0)
        return false;
    // Already in place: nothing is read or written, so later boot loader updates pass straight
    // through.
    if (u32(env) == FLASH_ENV)
        return true;
    const i32 env_size = getflashsectorsize(u32(env));
    // Address env - 1 is the last byte of the sector before the environment, so this yields that
    // sector's size and, below, its start. With env at 0x40000 and 65536-byte sectors, mac is
    // 0x30000 and backup is 0x50000.
    const i32 mac_size = getflashsectorsize(u32(env) - 1);
    if (env_size < 1 || mac_size < 1)
        return false;
    const u32 backup = u32(env) + u32(env_size);
    const u32 mac = u32(env) - u32(mac_size);
    // Room for two sectors, because both backup copies are fetched in one read and then written
    // separately.
    std::vector<u8> buf(2 * ENV_SECTOR);
    if (getflashsectordata(mac, ENV_SECTOR, buf.data()) != i32(ENV_SECTOR)) {
        MergeFile_printf("DeMerge:: Armboot Update MAC Write Fail!! \r\n");
        return false;
    }
    MergeFile_printf("DeMerge:: Armboot Update MAC Write success [%d]!! \r\n",
                     setflashsectordata(FLASH_MAC, ENV_SECTOR, buf.data()));
    if (getflashsectordata(u32(env), ENV_SECTOR, buf.data()) != i32(ENV_SECTOR)) {
        MergeFile_printf("DeMerge:: Armboot Update Config Write Fail!! \r\n");
        return false;
    }
    MergeFile_printf("DeMerge:: Armboot Update Config Write success [%d]!! \r\n",
                     setflashsectordata(FLASH_ENV, ENV_SECTOR, buf.data()));
    if (getflashsectordata(backup, 2 * ENV_SECTOR, buf.data()) != i32(2 * ENV_SECTOR)) {
        MergeFile_printf("DeMerge:: Armboot Update Config backup Write Fail!! \r\n");
        return false;
    }
    setflashsectordata(FLASH_ENV_BACKUP, ENV_SECTOR, buf.data());
    MergeFile_printf("DeMerge:: Armboot Update Config backup Write success [%d]!! \r\n",
                     setflashsectordata(FLASH_ENV_BACKUP2, ENV_SECTOR, buf.data() + ENV_SECTOR));
    setbootenv("bootcmd", "bootmsp i");
    u8 ff[16];
    // The old backup is overwritten last, after its contents have been read and handed on to the
    // new places.
    memset(ff, 0xFF, sizeof ff);
    MergeFile_printf("DeMerge:: Erase old env backup sector [0x%08x:%d]!! \r\n", backup,
                     setflashsectordata(backup, sizeof ff, ff));
    return true;
}

// The marker names the new image: written beside it, synced, renamed over
// it, so that a board stopped half-way still finds a whole marker.
void write_marker(const char *image)
{
    // The temporary name is in the marker's own directory, because rename cannot replace a file
    // across file systems.
    const std::string tmp = std::string(MARKER) + ".new";
    const int fd = MergeFileOpen(tmp.c_str(), MERGEFILE_RDWR_CREATE);
    if (fd < 0) {
        MergeFile_printf("DeMerge:: Autoload Config file open error! \r\n");
        return;
    }
    chmod(board_path(image).c_str(), 0777);
    // The image path is written without newline or NUL. The sync comes before the rename, so the
    // marker's name does not move to a file whose data is not yet stored.
    const bool ok = MergeFileWrite(fd, u32(strlen(image)), image) == int(strlen(image)) && fsync(fd) == 0;
    MergeFileClose(fd);
    // On failure only the temporary file goes; the old marker still names the image it named
    // before.
    if (!ok || MergeFileRename(tmp.c_str(), MARKER) != 0) {
        MergeFile_printf("DeMerge:: Autoload Config file open error! \r\n");
        MergeFileRemove(tmp.c_str());
        return;
    }
    chmod(board_path(MARKER).c_str(), 0777);
    MergeFile_printf("DeMerge:: new executable rom is the %s \r\n", image);
}

// The entry's file name: up to the first NUL within its 20-byte field (16
// when the field also carries the inflated size or device numbers), one
// component of the allowed characters.
bool entry_name(const u8 *field, bool tail, char *out)
{
    const size_t max = tail ? 16 : 20;
    size_t n = 0;
    while (n < max && field[n])
        ++n;
    // No NUL within the limit means refused, not cut: the longest name is 19 characters, or 15
    // with the tail in use. So out needs 20 bytes at most.
    if (n == max)
        return false;
    memcpy(out, field, n);
    out[n] = 0;
    return pack_name_ok(out, 19);
}

bool extract_to(int *pack, const std::string &target, u32 length, u16 flags, const char *pack_path,
                const u8 *field)
{
    return ExtractFromMergedFile(pack, target.c_str(), length, flags, pack_path, field) == 1;
}

}

// Tells the slot from the marker's text: 1 or 2, never an error. A missing, unreadable or unknown
// marker counts as slot 2, which makes entry_app_image write to slot 1.
int GetWorkingRomDir()
{
    char text[1024] = {};
    const int fd = MergeFileOpen(MARKER, O_RDONLY);
    if (fd >= 0) {
        const int n = MergeFileRead(fd, sizeof text - 1, text);
        (void)n;
        MergeFileClose(fd);
    }
    mt_printf("Current Working Image is %s\r\n", text);
    // SLOT1 is exactly 20 characters long, so what follows the path in the marker, such as a
    // newline, does not matter.
    return strncmp(text, SLOT1, 20) == 0 ? 1 : 2;
}

int GetActiveWorkingRomDir()
{
    // Asked once and kept: write_marker changes the marker to the new image while the old one
    // still runs, and a second install before a restart must still spare the running slot.
    if (giActiveWorkingRomDir < 0)
        giActiveWorkingRomDir = GetWorkingRomDir();
    return giActiveWorkingRomDir;
}

int PrcoessThirdparty(const char *path, u32 length)
{
    const int fd = MergeFileOpen(path, O_RDONLY);
    if (fd < 0)
        return 0;
    u8 buf[100];
    while (length > 0) {
        const int n = MergeFileRead(fd, std::min<u32>(length, sizeof buf), buf);
        if (n <= 0)
            break;
        length -= u32(n);
    }
    MergeFileClose(fd);
    return 0;
}

// Copies one entry from the pack's current position to target: 1 when the expected bytes were all
// written, else 0. Once the target is open, a failure removes it again. With flags 1 the data is
// inflated; any other value stores it as it is. On success the pack stands at the end of the
// entry's data.
int ExtractFromMergedFile(int *pack, const char *target, u32 length, u16 flags, const char *pack_path,
                          const u8 name_field[20])
{
    if (!target) {
        mt_printf("DeMerge:: ExtractFromMergedFile - Invalid file name \r\n");
        return 0;
    }
    const int out = MergeFileOpen(target, MERGEFILE_RDWR_CREATE);
    if (out < 0) {
        MergeFile_printf("DeMerge:: ExtractFromMergedFile - [%s] file open error \r\n", target);
        return 0;
    }
    std::vector<u8> buf(MERGE_PIECE);
    i64 remaining = length;
    bool ok = true;
    int pass = 0;
    if (flags != 1) {
        while (remaining > 0) {
            // A negative result is tried again until pass exceeds 300, on top of the retries
            // inside MergeFileRead; 0 means end of file and stops at once.
            const int n = MergeFileRead(*pack, u32(std::min<i64>(remaining, MERGE_PIECE)), buf.data());
            if (n > 0) {
                const int w = MergeFileWrite(out, u32(n), buf.data());
                if (w != n) {
                    MergeFile_printf("DeMerge:: ExtractFromMergedFile - [%s] file write error [%d=%d] \r\n", target,
                                     n, w);
                    break;
                }
                remaining -= n;
                if (pass > 200) {
                    fsync(out);
                    pass = 0;
                }
            } else if (pass > 300 || n == 0) {
                // The pack ends before the entry does.
                break;
            }
            ++pass;
        }
    } else {
        if (!pack_path || !name_field) {
            MergeFileClose(out);
            MergeFileRemove(target);
            MergeFile_printf("DeMerge:: ExtractFromMergedFile - [%s] Zip Info is not included \r\n", target);
            return 0;
        }
        MergeFile_printf("DeMerge:: Uncompress File [%s] \r\n", target);
        // The inflated size sits in the last four of the field's 20 bytes, which is why names of
        // such entries are limited to the first 16.
        remaining = be32(name_field + 16);
        const i64 inflated = remaining;
        // Taken now, before the gzip reader moves the position. An entry at 1000 with 500
        // compressed bytes has its end at 1500.
        const off_t end = lseek(*pack, 0, SEEK_CUR) + off_t(length);
        // The gzip reader reads ahead: it gets its own descriptor, and the
        // pack goes on from the entry's end.
        const int zfd = dup(*pack);
        // A duplicated descriptor shares its file position with the original, so gzread moves the
        // pack too; the seek to end below puts it right. gzclose closes only the duplicate.
        gzFile z = zfd >= 0 ? gzdopen(zfd, "rb") : nullptr;
        if (!z) {
            if (zfd >= 0)
                close(zfd);
            MergeFileClose(out);
            MergeFileRemove(target);
            MergeFile_printf("DeMerge:: ExtractFromMergedFile - [%s] Zip file open error \r\n", target);
            return 0;
        }
        while (remaining > 0) {
            // Asks for no more than the declared size, so longer data is cut there; shorter data
            // leaves remaining above 0 and fails below.
            const int n = gzread(z, buf.data(), unsigned(std::min<i64>(remaining, MERGE_PIECE)));
            if (n <= 0)
                break;
            if (MergeFileWrite(out, u32(n), buf.data()) != n) {
                MergeFile_printf("DeMerge:: ExtractFromMergedFile - [%s] file write error [%d=%d] \r\n", target, n,
                                 -1);
                break;
            }
            remaining -= n;
            if (++pass > 200) {
                fsync(out);
                pass = 0;
            }
        }
        gzclose(z);
        length = u32(inflated);
        // The compressed data must lie whole inside the pack.
        const off_t size = lseek(*pack, 0, SEEK_END);
        // lseek accepts positions beyond the end of a file, so the comparison with size is needed:
        // end 1500 in a pack of 1200 bytes fails here.
        if (end > size || lseek(*pack, end, SEEK_SET) != end) {
            MergeFile_printf("DeMerge:: After Unzip, File seek Fail - [%s] \r\n", pack_path);
            ok = false;
        }
    }
    fsync(out);
    MergeFileClose(out);
    chmod(board_path(target).c_str(), 0777);
    if (ok && remaining == 0) {
        MergeFile_printf("DeMerge:: ExtractFromMergedFile - [%s] [%d]file extraction success \r\n", target,
                         int(length));
        return 1;
    }
    MergeFile_printf("DeMerge:: ExtractFromMergedFile - [%s] file extraction fail \r\n", target);
    MergeFileRemove(target);
    return 0;
}

namespace {

// One install of a pack: the pack file (an entry may reopen it) and the
// target of the entry last read, which a failed read of the next names.
struct PackRun {
    int pack;
    const char *pack_path;
    std::string base;     // the install directory, with its slash
    std::string target;
    // Set only after the whole image was written; DeMergeFile reads both at the end.
    bool boot = false;
    bool kernel = false;
};

// An entry's header fields.
struct PackEntry {
    // Points into the buffer of the current pass of install_entries, as field does, so an entry
    // must not be kept beyond its handler.
    const u8 *head;
    u16 type;
    u16 flags;
    const u8 *field;   // the entry's name field
    u32 length;
};

bool extract(PackRun &r, const PackEntry &x)
{
    return extract_to(&r.pack, r.target, x.length, x.flags, r.pack_path, x.field);
}

bool refuse_name(const PackEntry &x)
{
    MergeFile_printf("DeMerge:: Merged File [%d] entry name refused \r\n", x.type);
    return false;
}

bool tell_extracted(PackRun &r, bool passed)
{
    if (passed)
        MergeFile_printf("DeMerge:: Merged File [%s] extract success \r\n", r.target.c_str());
    return passed;
}

bool entry_arm_boot(PackRun &r, const PackEntry &x)
{
    // The environment goes first: if it cannot be moved, the boot loader in flash has not been
    // touched yet.
    if (!move_environment())
        return false;
    u32 written = 0;
    if (!write_flash(r.pack, FLASH_BOOT, x.length, "ARM Boot write", &written)) {
        MergeFile_printf("DeMerge:: ARM Boot Update Fail!! [%ld <==> %ld] \r\n", long(written), long(x.length));
        return false;
    }
    mt_printf("DeMerge:: ARM Boot Update Success!! \r\n");
    r.boot = true;
    return true;
}

bool entry_kernel(PackRun &r, const PackEntry &x)
{
    u32 written = 0;
    if (!write_flash(r.pack, FLASH_KERNEL, x.length, "Kernel Flash write", &written)) {
        MergeFile_printf("DeMerge::Kernel Flash Update Fail!! [%ld <==> %ld] \r\n", long(written), long(x.length));
        return false;
    }
    mt_printf("DeMerge:: Kernel Flash Update Success!! \r\n");
    r.kernel = true;
    return true;
}

bool entry_boot_app(PackRun &r, const PackEntry &x)
{
    r.target = r.base + "bootapp.rom";
    return tell_extracted(r, extract(r, x));
}

bool entry_etc_file(PackRun &r, const PackEntry &x)
{
    char name[21] = {};
    if (!entry_name(x.field, x.flags == 1, name))
        return refuse_name(x);
    r.target = std::string("/etc/") + name;
    MergeFileRemove(r.target.c_str());
    return tell_extracted(r, extract(r, x));
}

// A device node of the module's name ending in suffix, where the entry gives its major number.
void make_node(const char *name, const char *suffix, bool block, u8 major, u8 minor)
{
    // Major number 0 stands for no node wanted.
    if (!major)
        return;
    const std::string node = std::string("/dev/") + name + suffix;
    const bool ok = board_mknod(node.c_str(), block, major, minor) == 0;
    if (block)
        MergeFile_printf(ok ? "DeMerge:: Make Block Device [%s] success\r\n" : "DeMerge:: Make Block Device [%s] error \r\n",
                         node.c_str());
    else
        MergeFile_printf(ok ? "DeMerge:: Make Character Device [%s] success\r\n"
                            : "DeMerge:: Make Character Device [%s] error \r\n",
                         node.c_str());
}

// A kernel module, with the device nodes its entry asks for.
bool entry_module(PackRun &r, const PackEntry &x)
{
    char name[21] = {};
    // Treated as a field with a tail whatever the flags, since bytes 16 to 19 give the block and
    // character device numbers used below.
    if (!entry_name(x.field, true, name))
        return refuse_name(x);
    r.target = std::string("/home/") + name;
    if (exists(r.target.c_str()))
        MergeFileRemove(r.target.c_str());
    if (!tell_extracted(r, extract(r, x)))
        return false;
    // Cut only after extraction, so the file keeps its full name: mod.ko is stored as
    // /home/mod.ko, with nodes /dev/modb and /dev/modc.
    if (char *ko = strstr(name, ".ko"))
        *ko = 0;
    make_node(name, "b", true, x.field[16], x.field[17]);
    make_node(name, "c", false, x.field[18], x.field[19]);
    return true;
}

// The web pages' pack, unpacked into /home/http and let go.
bool entry_html(PackRun &r, const PackEntry &x)
{
    char v[5];
    // Four bytes of the entry header become part of the file name: 0123 gives ZQ72R0123.rom. The
    // length test below refuses a NUL among them and pack_name_ok a slash.
    memcpy(v, x.head + 8, 4);
    v[4] = 0;
    const std::string file = std::string("ZQ72R") + v + ".rom";
    if (strlen(v) != 4 || !pack_name_ok(file.c_str(), PACK_ITEM_NAME_MAX))
        return refuse_name(x);
    r.target = r.base + file;
    if (!extract(r, x))
        return false;
    // Names that would leave /home/http fail the pack itself.
    if (!item_pack_check(r.target.c_str(), "zHtmlEnd.dat")) {
        MergeFile_printf("DeMerge:: Merged File [%s] extract fail \r\n", r.target.c_str());
        MergeFileRemove(r.target.c_str());
        return false;
    }
    MergeFile_printf(_HttpCommonHtmlProcess(r.target.c_str()) ? "DeMerge:: Merged File [%s] extract success \r\n"
                                                               : "DeMerge:: Merged File [%s] extract fail \r\n",
                     r.target.c_str());
    MergeFileRemove(r.target.c_str());
    return true;
}

// The application image, into the slot not running; a new slot needs the room.
bool entry_app_image(PackRun &r, const PackEntry &x)
{
    const bool slot1_runs = GetActiveWorkingRomDir() == 1;
    r.target = slot1_runs ? SLOT2 : SLOT1;
    const char *measured = slot1_runs ? "/home/http" : "/home";
    // An existing image is removed before the new one is written and gives its room back, so only
    // an empty slot is measured.
    if (!exists(r.target.c_str())) {
        const u64 room = MergeGetDirFreeSize(measured);
        if (room <= u64(x.length)) {
            MergeFile_printf("DeMerge:: [APPROM] Not enought free size [%ld <==> %llu] \r\n", long(x.length),
                             static_cast<unsigned long long>(room));
            return false;
        }
    }
    usleep(10);
    if (exists(r.target.c_str()))
        MergeFileRemove(r.target.c_str());
    if (!extract(r, x)) {
        MergeFile_printf("DeMerge:: Merged File [%s] extract error \r\n", r.target.c_str());
        return false;
    }
    MergeFile_printf("DeMerge:: Merged File [%s] extract success \r\n", r.target.c_str());
    // Last step: a failed extraction returns above, so the marker goes on naming the image it
    // named before.
    write_marker(r.target.c_str());
    return true;
}

bool entry_script(PackRun &r, const PackEntry &x)
{
    r.target = "/home/http/execute.sh";
    if (!extract(r, x)) {
        MergeFile_printf("DeMerge:: Shell Script [%s] Write Fail!!!!  \r\n", r.target.c_str());
        return false;
    }
    const std::string cmd = "/bin/sh " + board_path(r.target);
    board_system(cmd.c_str());
    MergeFileRemove(r.target.c_str());
    MergeFile_printf("DeMerge:: Shell Script [%s] Write success  \r\n", r.target.c_str());
    return true;
}

bool extract_tar(PackRun &r, const PackEntry &x, const char *target)
{
    r.target = target;
    const bool passed = extract(r, x);
    MergeFile_printf(passed ? "DeMerge:: TAR [%s] Write success  \r\n" : "DeMerge:: TAR [%s] Write Fail!!!!  \r\n",
                     r.target.c_str());
    return passed;
}

bool entry_tar(PackRun &r, const PackEntry &x)
{
    return extract_tar(r, x, "/execute.tar");
}
bool entry_tgz(PackRun &r, const PackEntry &x)
{
    return extract_tar(r, x, "/execute.tgz");
}
bool entry_tar2(PackRun &r, const PackEntry &x)
{
    return extract_tar(r, x, "/execute2.tar");
}
bool entry_tar3(PackRun &r, const PackEntry &x)
{
    return extract_tar(r, x, "/execute3.tar");
}

bool entry_thirdparty(PackRun &r, const PackEntry &x)
{
    if (!extract_tar(r, x, "/home/http/thirdparty.rom"))
        return false;
    PrcoessThirdparty(r.target.c_str(), x.length);
    usleep(10);
    MergeFileRemove(r.target.c_str());
    return true;
}

// Fails without reading the data, which stops the pack: entries after it are not installed, while
// those before it stay.
bool entry_msp(PackRun &, const PackEntry &)
{
    mt_printf("DeMerge:: Currently doesnot support MSP upgrade \r\n");
    return false;
}

bool entry_csp(PackRun &, const PackEntry &)
{
    mt_printf("DeMerge:: Currently doesnot support CSP upgrade \r\n");
    return false;
}

// Not ours: its data is stepped over.
bool entry_other(PackRun &r, const PackEntry &x)
{
    // A seek beyond the end succeeds, so a length that is too large shows up only when the next
    // header cannot be read.
    return lseek(r.pack, off_t(x.length), SEEK_CUR) >= 0;
}

// The entry types a pack may hold; whether the pack goes on after one.
constexpr struct {
    u16 type;
    bool (*take)(PackRun &, const PackEntry &);
} k_pack_entries[] = {
    {0, entry_arm_boot}, {8, entry_kernel},     {1, entry_boot_app}, {6, entry_etc_file}, {7, entry_module},
    {4, entry_html},     {5, entry_app_image},  {9, entry_script},   {10, entry_tar},     {12, entry_tgz},
    {16, entry_tar2},    {19, entry_tar3},      {11, entry_thirdparty}, {2, entry_msp},   {3, entry_csp},
};

// Looks the type up in the table; a type that is not listed is skipped with success, so it does
// not keep the rest of the pack from being installed.
bool take_entry(PackRun &r, const PackEntry &x)
{
    for (const auto &k : k_pack_entries)
        if (k.type == x.type)
            return k.take(r, x);
    return entry_other(r, x);
}

// The header: its revision fits the board, and its CRC and length cover the
// pack. 1 to go on, else the install's result.
i32 check_pack_header(int pack, const u8 *h)
{
    const u8 revision = h[10];
    // Revision 0 is refused from board issue 3 on: issue 3 with revision 0 gives -2, issue 2 with
    // revision 0 goes on, and so does issue 3 with revision 1.
    if (revision == 0 && board_issue() >= 3) {
        g_InvalidNandSize = 1;
        mt_printf("DeMerge:: mismatch g_oBoardIssue(%d) with Revision(%d)\r\n", board_issue(), revision);
        return -2;
    }
    i64 covered = 0;
    const u32 crc = GetFileCRC32(pack, MERGE_HEADER_SIZE, &covered);
    // Both must agree: the header holds the length at offset 24 and the CRC at 28, and covered is
    // what GetFileCRC32 reports back.
    if (crc != be32(h + 28) || covered != i64(be32(h + 24))) {
        MergeFile_printf("DeMerge:: Merged File CRC error CRC [%08x <> %08x] size [%d <> %d] \r\n", crc,
                         be32(h + 28), int(be32(h + 24)), int(covered));
        return 0;
    }
    return 1;
}

// Every entry in turn, until one fails; false when one did.
bool install_entries(PackRun &r, u16 count)
{
    for (u16 i = 0; i < count; ++i) {
        u8 e[MERGE_ENTRY_SIZE];
        if (MergeFileRead(r.pack, MERGE_ENTRY_SIZE, e) != int(MERGE_ENTRY_SIZE)) {
            MergeFile_printf("DeMerge:: Merged File [%s] Header read error \r\n", r.target.c_str());
            return false;
        }
        r.target = r.base;
        // The 20-byte name field runs from 12 to 31, so the length follows at 32.
        const PackEntry x{e, be16(e + 4), be16(e + 6), e + 12, be32(e + 32)};
        if (memcmp(e, "ALYH", 4) != 0) {
            MergeFile_printf("DeMerge:: Merged File [%d] MAGIC mismatch error \r\n", x.type);
            continue;
        }
        const bool passed = take_entry(r, x);
        usleep(10);
        // Nothing is rolled back: entries already taken stay installed.
        if (!passed)
            return false;
    }
    return true;
}

} // namespace

// Returns 1 when no entry failed, 0 on failure and -2 when the revision was refused.
i32 DeMergeFile(const char *dir, const char *pack_path, int remove_pack)
{
    if (!pack_path) {
        mt_printf("DeMerge:: DeMergeFile() Arg error \r\n");
        return 0;
    }
    // A null dir gives the base "/", and "/tmp" gives "/tmp/", so handlers append a bare file
    // name.
    PackRun r{MergeFileOpen(pack_path, O_RDONLY), pack_path, std::string(dir ? dir : "") + "/", {}};
    if (r.pack < 0) {
        mt_printf("DeMerge:: Merged File open error \r\n");
        return 0;
    }
    // Each return after the open goes through here, so the pack is closed, and removed if asked,
    // on failure too; closing comes first.
    auto finish = [&](i32 result) {
        MergeFileClose(r.pack);
        if (remove_pack)
            MergeFileRemove(pack_path);
        return result;
    };
    u8 h[MERGE_HEADER_SIZE];
    if (MergeFileRead(r.pack, MERGE_HEADER_SIZE, h) != int(MERGE_HEADER_SIZE)) {
        mt_printf("DeMerge:: Merged File read error \r\n");
        return finish(0);
    }
    const i32 header = check_pack_header(r.pack, h);
    if (header != 1)
        return finish(header);
    // The check was given this same descriptor, so the position is set back to the first entry.
    lseek(r.pack, MERGE_HEADER_SIZE, SEEK_SET);
    const bool passed = install_entries(r, be16(h + 16));
    // Done even if a later entry failed, because flash already holds the new boot loader or
    // kernel.
    if (r.boot || r.kernel)
        _MergeBootUpdated(r.boot, r.kernel);
    return finish(passed ? 1 : 0);
}
