// Pages the web server sends for the voice store (the greeting list and the
// failure pages of voice-file uploads and greeting-pack downloads) and the
// greeting and prompt files the web server counts and replaces.
#pragma once
#include "board/types.h"

// The greeting list page of types 1-6 into buffer (size bytes, NUL included);
// stops at the last whole row that fits and still ends its HTML. Length.
int make_sg_file_list(const char *page_name, char *buffer, u32 size);
// The error page of a failed greeting-pack download into page (size bytes):
// result 2 no greetings of the type, 3 no room, else download failure. Length.
int make_sg_merge_err(const char *file_name, char *page, int result, u32 size);

// Upload failure pages: each allocates a new buffer (512 bytes for the
// first, 1,024 for the others), stores it in *page and returns the length;
// 0 and *page untouched when there is no memory. The caller frees what
// *page held before.
int make_upload_fail_msg(u8 **page);
int make_pt_sg_up_filename_fail(u8 **page);
int make_ind_pt_up_filename_fail(u8 **page);
int make_ind_sg_up_filename_fail(u8 **page);
int make_mem_fail_msg(u8 **page);
int make_wrong_filfmt_msg(u8 **page);

// Greetings 1-100 of the type on either volume: how many, and their bytes
// (the first volume's copy where a number lies on both).
int rumo_count_sg_msgs(int type);
u32 rumo_calculate_sg_total_filesize(int type);
// Removes the system greetings 1-100 of the type from both volumes.
void rumo_rm_sg_msgs(int type);
// Removes the greeting of the type that the uploaded file ("t_n.wav" or
// "n.wav", n 1 to 100 in digits) replaces; 1 when one was removed.
int rumo_rm_ind_sg_msg(int type, const char *uploaded);
// Removes prompt set 1..6's prompt files 1-999 and its prompt.ver.
void rumo_rm_pt_msgs(int set);
