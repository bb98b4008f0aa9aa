// The console's commands on the voice store: lists ("show", "dir"), dumps
// ("cat"), removals ("rm") and the prompt-set versions of "ver". They run
// on the console thread and print through mt_printf.
#pragma once
#include "board/types.h"

// "c" configuration, "s" greetings, "u" user messages, "f" free memory (not
// in the older program); exactly one letter, anything else prints nothing.
void rumo_show_params(const char *item);
// The letters of "show" that are one program's own ("f" in the main one).
void rumo_show_own(const char *item);
void DisplayConfigParam();
void DisplaySystemGreetingList();
void DisplayUserMessageList();
void rumo_list_dir(const char *path);
void rumo_show_prompt_ver();
// Selector "ui", "up", "um", "p1".."p6" or "s1".."s6" ("s1".."s3" of the
// first volume in the older program) and a number.
void rumo_cat_file(const char *selector, u16 number);
// A file inside the voice directories or /home/http, as text or in
// hexadecimal; any other path prints nothing.
void rumo_cat_file_path(const char *path);
// Selector "u", "p1".."p6", "s1".."s6" ("s1".."s3" in the older program),
// "sall" or "h"; number 0 means all.
void rumo_mon_remove_file(const char *selector, u16 number);
// One voice or web file inside the voice directories or /home/http.
void rumo_mon_remove_file_path(const char *path);

// The board path of a file that lies, with symbolic links and ".." resolved,
// inside /mnt/nand1/msg, /mnt/nand1/ppt, /mnt/nand2 or /home/http; "" for
// any other. With `follow_leaf` false, for a removal, the last name is kept
// as it stands and must not be a symbolic link.
bool admin_store_path(const char *path, bool follow_leaf, char *out, u32 size);
