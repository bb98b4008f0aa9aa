// Spoken prompts: prompt-set versions and the play-prompt order.
#pragma once
#include "board/types.h"

// What the last version check found for set index 0-5: the version text
// (as the status and the console show it), the nation number as read (255
// none) and the dialling code (0xFFFF none).
const char *ppt_set_text(u8 index);
u8 ppt_set_id(u8 index);
u16 ppt_set_dialling(u8 index);

constexpr int NATION_COUNT = 89;
struct NationRow {
    char code[4];
    u16 dialling;
    u8 number;
};
extern const NationRow nation_id[NATION_COUNT];
// Test override of the spoken message counts, set from the console.
// The console writes it, the main loop's prompt orders read it (relaxed).
void set_ppt_msg_flag(u32 flag);
u32 ppt_msg_flag();

extern const char tblLang[NATION_COUNT + 1][15];

// Re-reads the six sets' prompt.ver files: texts, nations, dialling codes.
void check_ppt_versions();
// Version text of set index 0-5 (at least 11 bytes), or the fallback text.
void get_ppt_version(u8 index, char *out);
void get_prompt_version(u8 index, char *out);
// Nation number of set 1-6, 255 for none.
u8 get_nation_id(u8 set);
// Language name of set index 0-5 (at least 15 bytes).
void get_language_type(u8 index, char *out);
// Marks a removed set as having no nation until the next reload.
void ppt_set_removed(u8 set);

// German prompt catalogue, prompts 0 to 445, for console output only.
constexpr int ORZ_GM_MSG_COUNT = 446;
extern const char *const Orz_gm_msg[ORZ_GM_MSG_COUNT];
// Prints entries 1 to 445 as "[%03d] %s", 1 ms apart.
void orz_german_ppt_list_print();
// The play trace of a prompt list: for a set whose version starts with "GM",
// while the German prompt trace is on, each entry with its German text.
void orz_prompt_play_trace(u8 ch, u8 set);

// Handler of the play-prompt order; order points at its code byte and its
// body length never runs past the bytes received.
void process_ppt_msg(u8 slot, u8 *order);
