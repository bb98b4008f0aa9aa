// Voice storage: space accounting of the two volumes, memory-full state,
// removals and the current-message guard.
#pragma once
#include "board/types.h"
#include "vmb_profile.h"

#include <string>
#include <vector>

constexpr u32 STORE_RESERVE_KB = VMB_PROFILE_STORE_RESERVE_KB;
// True when a volume with free_kb kilobytes free takes no new recording.
bool store_volume_full(u32 free_kb);

u32 kbscale(u64 blocks, u64 block_size);
// 1 when the path exists and the mount table lists it as a mount
// directory or device.
int find_mount_point(const char *path, const char *table);
void display_current_memory();
int mem_full_check_after_delete(u8 ch);
// 1 full (state 3); else 0, state 1 first volume or 2 second volume
// without a usable megabyte, unchanged when both have one.
int memory_check(u8 ch, u8 *state);
// The main build: 1 when the volume (0 first, other second) is full; the
// older build: the volume's free KB.
int drv_free_memory_size(u8 volume);
int drv_memory_check(u8 volume);
// 1 when the file opened and was removed.
int remove_file(const char *path);
void delete_all_usr_and_pre();
void check_sg_lang_type(u8 type);
// Event 33 on the channel: the type and the bitmap of its greetings 1 to
// 100 found on either volume.
void send_greeting_map(u8 ch, u8 type);
void remove_all_messages(const char *dir);

// n of a directory entry "n.usr" with n 1 to 2000 written as the board
// writes it (digits, no leading zero); 0 for any other name.
int usr_file_number(const char *name);
// The user-message entries of a voice directory that usr_file_number
// accepts, in descending byte order of their names (999.usr before 1000.usr).
std::vector<std::string> usr_dir_names(const char *dir);

// The older build's volume fill (no caller in the system): make_virtual_file
// writes blocks of write_buf (the bytes 1 to 10, 160 times) to "full.usr"
// of the volume until it is down to the reserve; remove_virtual_file
// removes that file.
constexpr u32 WRITE_BUF_SIZE = 1600;
extern u8 write_buf[WRITE_BUF_SIZE];
void make_virtual_file(u8 volume);
void remove_virtual_file(u8 volume);
