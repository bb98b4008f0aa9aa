// The shell's command table: each word, its gate on the arguments and its
// command. Each program has its own table (the older build's is smaller);
// the lookup and the shell are shared.
#pragma once
#include "console/mnt.h"

#include <cstddef>

namespace mnt_cmd {

enum Gate : u8 {
    ANY,
    ONE_ARG_SILENT,   // exactly one argument, else nothing at all
    ONE_ARG,          // exactly one argument, else only the prompt
    AT_MOST_FIVE,     // at most five arguments, else only the prompt
    NR,               // none, "view" or "set"
};

enum Match : u8 { WORD, PREFIX };

struct mnt_entry {
    const char *word;
    const char *alt;   // a second word, or for PREFIX the prefix
    Match match;
    Gate gate;
    mnt_command cmd;
};

extern const mnt_entry kMntTable[];
extern const size_t kMntTableSize;

// The shell's own small commands the tables name.
void c_ver(par_args *b);
void c_ver_all(par_args *b);
void c_bdissue(par_args *b);
void c_bt(par_args *b);
void c_t1(par_args *b);
void c_t2(par_args *b);
void c_t3(par_args *b);
void c_mt(par_args *b);
void c_nms(par_args *b);
void c_gm(par_args *b);
void c_nrview(par_args *b);
void c_nrset(par_args *b);
void c_bad(par_args *b);
void c_factory(par_args *b);
void c_gmppt(par_args *b);
void c_backup(par_args *b);
void c_eth(par_args *b);
void c_help(par_args *b);
void c_nmsst(par_args *b);
void c_linkauto(par_args *b);
void c_link(par_args *b);
void c_rc(par_args *b);
void c_rs(par_args *b);
void c_exit(par_args *b);
void c_cctest(par_args *b);
void c_geo(par_args *b);
void c_mexit(par_args *b);
void c_qprnt(par_args *b);
void c_permis(par_args *b);
void c_polling(par_args *b);
void c_pptrm(par_args *b);
} // namespace mnt_cmd

#define CMD(name, fn) {name, fn, true, false}
#define CMD_NP(name, fn) {name, fn, false, false}
