// Voice storage: the boot check of the voice directories, space
// accounting, memory-full state and reports, greeting presence and the
// bulk removal of user messages.
#include "channel/admin/storage.h"
#include "channel/mailq.h"
#include "channel/channel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/freespace.h"
#include "board/kernel.h"
#include "board/paths.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/startup.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"
#include "runtime/trace.h"
#include "channel/admin/webpages.h"

// Measures the room on the two voice volumes, drives the memory-full LED and finds or removes the
// files stored there. Free space runs from RUMO_DiskFreeSize through _UsableKb into a Space
// snapshot, which memory_check, store_usable_mb and store_both_full read. The flag g_mem_full
// links memory_led_control, which sets it, with turnoff_memfull_led, which clears it after
// removals. Directory calls need the path converted by board_path, whereas the VmFile calls get
// the board path as it stands.
static bool _IsDir(const char *abs)
{
    DIR *d = opendir(board_path(abs).c_str());
    if (!d)
        return false;
    closedir(d);
    return true;
}

static void _MakeDir(const char *abs)
{
    if (!_IsDir(abs))
        mkdir(board_path(abs).c_str(), 0775);
}

// rmdir takes only an empty directory, so one that still holds files stays and gives -1.
static int _RemoveDir(const char *abs)
{
    return rmdir(board_path(abs).c_str()) == 0 ? 0 : -1;
}

int find_mount_point(const char *abs, const char *table)
{
    const std::string path = board_path(abs);
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0)
        return 0;
    FILE *f = std::strcmp(table, "/proc/mounts") == 0 ? board_mounts_open() : fopen(board_path(table).c_str(), "r");
    if (!f)
        return 0;
    char line[512];
    int found = 0;
    while (!found && fgets(line, sizeof line, f)) {
        char dev[256], dir[256];
        // The mount directory is compared with the converted path, the device with the path as
        // given. The widths of 255 in the scan leave room for the terminator in both 256-byte
        // buffers.
        if (sscanf(line, "%255s %255s", dev, dir) == 2 && (path == dir || std::strcmp(abs, dev) == 0))
            found = 1;
    }
    fclose(f);
    return found;
}

// With /tmp/new_nand present, the two parent directories are simply created when absent. Otherwise
// each parent must be a mount point; one that is not has its empty directories removed, and if
// neither is mounted the function ends before the set directories are made.
void check_pptdir()
{
    int fd = open(board_path("/tmp/new_nand").c_str(), O_RDONLY);
    if (fd >= 0) {
        close(fd);
        if (!_IsDir("/mnt/nand1/ppt")) {
            mkdir(board_path("/mnt/nand1/ppt").c_str(), 0775);
            printf("!!WARNING!! make /mnt/nand1/ppt\r\n");
        }
        if (!_IsDir("/mnt/nand1/msg")) {
            mkdir(board_path("/mnt/nand1/msg").c_str(), 0775);
            printf("!!WARNING!! make /mnt/nand1/msg\r\n");
        }
    } else {
        int count = 0;
        const int ppt_mounted = find_mount_point("/mnt/nand1/ppt", "/proc/mounts");
        if (!ppt_mounted) {
            // The subdirectories go first, because rmdir on the parent fails while they exist.
            int r1 = _RemoveDir("/mnt/nand1/ppt/1");
            int r2 = _RemoveDir("/mnt/nand1/ppt/2");
            int r3 = _RemoveDir("/mnt/nand1/ppt/3");
            int r = _RemoveDir("/mnt/nand1/ppt");
            printf("!!WARNING-1!! ppt1[%d], ppt2[%d], ppt3[%d], ppt[%d]\r\n", r1, r2, r3, r);
            count = 1;
        }
        if (!find_mount_point("/mnt/nand1/msg", "/proc/mounts")) {
            int r4 = _RemoveDir("/mnt/nand1/msg/4");
            int r5 = _RemoveDir("/mnt/nand1/msg/5");
            int r6 = _RemoveDir("/mnt/nand1/msg/6");
            int r = _RemoveDir("/mnt/nand1/msg");
            printf("!!WARNING-2!! msg4[%d], msg5[%d], msg6[%d], msg[%d]\r\n", r4, r5, r6, r);
            count++;
        }
        if (count == 2) {
            printf("!!WARNING-4!! current kernel cannot support /mnt/nand1/ppt, /mnt/nand2/msg\r\n");
            fflush(stdout);
            return;
        }
        printf("!!WARNING-5!! 128M NAND flash, %d, %d, %d\r\n", ppt_mounted, ppt_mounted, count);
    }
    static const char *const sets[] = {"/mnt/nand1/ppt/1", "/mnt/nand1/ppt/2", "/mnt/nand1/ppt/3",
                                       "/mnt/nand1/msg/4", "/mnt/nand1/msg/5", "/mnt/nand1/msg/6"};
    // mkdir creates a single level, so a set directory appears only where its parent exists.
    for (const char *s : sets)
        _MakeDir(s);
    fflush(stdout);
}

// ---- space accounting ----


u32 kbscale(u64 blocks, u64 block_size) { return static_cast<u32>((blocks * block_size + 512) / 1024); }

// A directory that does not open, or whose file system gives no figures, counts as 0 KB free.
// Otherwise the size is rounded to the nearest kilobyte: 3 blocks of 512 bytes are 1536 bytes, and
// (1536 + 512) / 1024 gives 2.
u32 RUMO_DiskFreeSize(const char *path)
{
    char dir[128];
    snprintf(dir, sizeof dir, "%s", path ? path : "");
    DIR *d = opendir(board_path(dir).c_str());
    if (!d)
        return 0;
    closedir(d);
    u64 blocks = 0, size = 0;
    if (!board_fs_space(dir, &blocks, &size))
        return 0;
    return kbscale(blocks, size);
}

static u32 _UsableKb(u32 free_kb)
{
    // The comparison comes first because the values are unsigned: free space below the reserve
    // would wrap to a huge number.
    return free_kb < STORE_RESERVE_KB ? 0 : free_kb - STORE_RESERVE_KB;
}

namespace {
struct Space {
    u32 kb1, kb2;       // usable kilobytes
    bool full1, full2;  // no room for a new recording
    u32 mb1() const { return kb1 / 1024; }
    u32 mb2() const { return kb2 / 1024; }
    // Each volume is cut to whole megabytes before adding, so 1536 KB on both gives 1 + 1 = 2, not
    // 3.
    u32 mb() const { return mb1() + mb2(); }
    bool full() const { return full1 && full2; }
};
Space space()
{
    // Each volume is measured once, so its usable size and its full flag come from the same
    // reading. The flag is judged on the raw free size, before the reserve is taken off.
    const u32 f1 = RUMO_DiskFreeSize("/mnt/nand1/msg"), f2 = RUMO_DiskFreeSize("/mnt/nand2");
    return Space{_UsableKb(f1), _UsableKb(f2), store_volume_full(f1), store_volume_full(f2)};
}
} // namespace

u32 store_usable_mb()
{
    return space().mb();
}

bool store_both_full() { return space().full(); }

u32 store_usable_kb(u8 volume)
{
    return _UsableKb(RUMO_DiskFreeSize(store_volume_dir(volume)));
}

// The LED is only ever switched off here, when at least one volume has room. `state` may be null,
// and it keeps its old value when neither volume is full, so a caller should preset it.
int memory_check(u8, u8 *state)
{
    const Space s = space();
    if (s.full()) {
        if (state)
            *state = 3;
        return 1;
    }
    if (state && s.full1)
        *state = 1;
    else if (state && s.full2)
        *state = 2;
    turnoff_memfull_led();
    return 0;
}

const char *store_volume_dir(u8 volume) { return volume == 0 ? "/mnt/nand1/msg" : "/mnt/nand2"; }

int drv_memory_check(u8 volume) { return store_volume_full(RUMO_DiskFreeSize(store_volume_dir(volume))) ? 1 : 0; }

int memory_led_control(u8 on)
{
    if (!on)
        return gpio_request(GPIO_MEM_LED_OFF);
    g_mem_full = 1;
    return gpio_request(GPIO_MEM_LED_ON);
}

void turnoff_memfull_led()
{
    // Without the flag set no request is sent, so removal paths can call this whether or not the
    // LED is lit.
    if (g_mem_full == 1) {
        gpio_request(GPIO_MEM_LED_OFF);
        g_mem_full = 0;
    }
}

// ---- greetings ----

static bool _Opens(const char *fmt, int a, int b)
{
    char path[48];
    snprintf(path, sizeof path, fmt, a, b);
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return false;
    VmFileClose(fd);
    return true;
}

void send_greeting_map(u8 ch, u8 type)
{
    // Byte 0 is the type; the other 32 bytes are 16-bit words with the high byte first.
    u8 map[33] = {0};
    map[0] = type;
    for (int n = 1; n <= 100; n++) {
        if (!_Opens("/mnt/nand1/msg/%d_%d.sys", type, n) && !_Opens("/mnt/nand2/%d_%d.sys", type, n))
            continue;
        // Greeting 9 is word 0, bit 9, hence bit 1 of map[1]; greeting 100 is word 6, bit 4, hence
        // bit 4 of map[14]. Bit 0 of the first word stays clear because numbering starts at 1.
        const int word = n / 16, bit = n % 16;
        if (bit < 8)
            map[2 + 2 * word] |= static_cast<u8>(1u << bit);
        else
            map[1 + 2 * word] |= static_cast<u8>(1u << (bit - 8));
    }
    orz_send_event_to_kesp(ch, KLP_EVT_SYSTEM_GREETINGS, sizeof map, map);
}

void web_check_system_greeting(u8 type)
{
    send_greeting_map(0, type);
}

void check_sg_lang_type(u8 type)
{
    send_greeting_map(0, type);
}

void rumo_delete_all_sg()
{
    for (int t = 1; t <= 6; t++)
        rumo_rm_sg_msgs(t);
    // Both calls follow the loop, once the greetings of all six types have been through removal.
    turnoff_memfull_led();
    check_system_greeting(0);
}

// ---- user messages ----

int usr_file_number(const char *name)
{
    if (!name || name[0] < '1' || name[0] > '9')
        return 0;
    int n = 0, i = 0;
    for (; name[i] >= '0' && name[i] <= '9'; i++) {
        n = n * 10 + (name[i] - '0');
        // Checked after each digit, so a long run of digits returns before `n` can overflow:
        // "20001.usr" passes 2000 and stops at 20001.
        if (n > 2000)
            return 0;
    }
    // The rest must be exactly ".usr": "12.usr" gives 12, "12.usr.bak" gives 0.
    return std::strcmp(name + i, ".usr") == 0 ? n : 0;
}

// The names are gathered and the directory closed before returning, so callers such as
// rumo_delete_vp_msg can remove files while walking the list. A directory that does not open gives
// an empty list.
std::vector<std::string> usr_dir_names(const char *dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(board_path(dir).c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d))
        if (usr_file_number(e->d_name))
            out.emplace_back(e->d_name);
    closedir(d);
    std::sort(out.rbegin(), out.rend());
    return out;
}

// Opening first tells a missing file from a present one, and the descriptor is closed before the
// removal. A failed removal also returns 0, which makes remove_own_preamble go on to the second
// volume.
int remove_file(const char *path)
{
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return 0;
    VmFileClose(fd);
    return VmFileRemove(path) == 0 ? 1 : 0;
}

// Only a channel whose current message is a user message holds it.
int check_current_record_msg(u16 num)
{
    // The scan goes on after a match so that every channel holding the message is logged.
    int match = 0;
    for (int ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
        if (orz_chan[ch].msg_type == MSG_TYPE_USER && orz_chan[ch].msg_num == num) {
            mt_printf("F> check_current_record_msg -> ch[%d], %d: %d\r\n", ch, num, orz_chan[ch].state);
            match = 1;
        }
    }
    return match;
}

// rumo_delete_all_usr tests its hook here for null before calling it.
ChannelMailHooks g_channel_mail;

void delete_all_usr_msg()
{
    mt_printf("%06ld v-del> all user messages : started\r\n", static_cast<long>(timer_ticks()));
    delete_all_usr_and_pre();
    turnoff_memfull_led();
    mt_printf("%06ld v-del> all user messages : deleted\r\n", static_cast<long>(timer_ticks()));
}

// `dir` must end in "/", since names are appended directly: "/mnt/nand2/" and "12.usr" form the
// path. A null, empty or unterminated directory removes nothing.
void remove_all_messages(const char *dir)
{
    const size_t n = dir ? strlen(dir) : 0;
    if (!n || dir[n - 1] != '/')
        return;
    DIR *d = opendir(board_path(dir).c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        // This also passes over the "." and ".." entries.
        if (e->d_type == DT_DIR)
            continue;
        const size_t l = strlen(e->d_name);
        // System greetings such as "1_3.sys" are kept; every other file is removed, whatever its
        // extension.
        if (l >= 3 && strcmp(e->d_name + l - 3, "sys") == 0)
            continue;
        const std::string p = std::string(dir) + e->d_name;
        VmFileRemove(p.c_str());
    }
    closedir(d);
}
