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
// True when neither volume takes a new recording.
bool store_both_full();
// Free KB of a volume (0 first, other second) above the reserve.
u32 store_usable_kb(u8 volume);
// Each program's own: the free megabytes of the usable KB of both volumes
// that the free-memory reports give.
u32 store_free_mb(u32 kb1, u32 kb2);
int mem_full_check_after_delete(u8 ch);
// 1 full (state 3); else 0, state 1 first volume or 2 second volume
// without a usable megabyte, unchanged when both have one.
int memory_check(u8 ch, u8 *state);
// The directory of a volume's voice files (0 first, other second).
const char *store_volume_dir(u8 volume);
// 1 when the volume (0 first, other second) takes no new recording.
int drv_memory_check(u8 volume);
// The volume's free-space answer: the main build's is the full flag of
// drv_memory_check, the older build's the volume's free KB.
int drv_free_memory_size(u8 volume);
// 1 when the file opened and was removed.
int remove_file(const char *path);
void delete_all_usr_and_pre();
// Event 33 on a channel: which greetings 1 to 100 of a type exist.
void send_greeting_map(u8 ch, u8 type);
void check_sg_lang_type(u8 type);
void remove_all_messages(const char *dir);

// n of a directory entry "n.usr" with n 1 to 2000 written as the board
// writes it (digits, no leading zero); 0 for any other name.
int usr_file_number(const char *name);
// The user-message entries of a voice directory that usr_file_number
// accepts, in descending byte order of their names (999.usr before 1000.usr).
std::vector<std::string> usr_dir_names(const char *dir);
