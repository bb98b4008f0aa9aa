// The single prompt, the whole set and the enter-password sentence.
#include "prompts/compose.h"

#include <dirent.h>

#include <bitset>
#include <cstdio>
#include <cstring>

#include "board/paths.h"
#include "runtime/vmfile.h"

// The number n of a name "<n>.ppt" written as "%d" writes it, else 0.
static u32 _PromptNumber(const char *name)
{
    u32 n = 0;
    int digits = 0;
    for (; *name >= '0' && *name <= '9'; name++, digits++) {
        if (digits == 0 && *name == '0')
            return 0;
        if (digits == 5)
            return 0;
        n = n * 10 + static_cast<u32>(*name - '0');
    }
    return (digits && strcmp(name, ".ppt") == 0) ? n : 0;
}

void compose_play_start(PptSentence &s)
{
    s.add(s.phrase);
}

// Every prompt file of the set, in number order; each has just been opened,
// so the sentence needs no existence check. The set's directory is read once
// for the candidate names, so that a sparse set costs one open per prompt it
// holds, not one per number up to the bound.
void compose_play_all(PptSentence &s)
{
    s.cap = PPT_LIST_MAX;
    s.outcome = PptOutcome::PlayListed;
    const u16 first = s.nation == 89 ? 1 : 3;
    std::bitset<PPT_LIST_MAX + 1> present;
    char path[48];
    snprintf(path, sizeof path, "/mnt/nand1/ppt/%d", s.set);
    if (DIR *d = opendir(board_path(path).c_str())) {
        while (const dirent *e = readdir(d)) {
            const u32 n = _PromptNumber(e->d_name);
            if (n >= first && n <= ppt_play_all_last && n <= PPT_LIST_MAX)
                present.set(n);
        }
        closedir(d);
    }
    for (u16 n = first; n <= ppt_play_all_last && n <= PPT_LIST_MAX; n++) {
        if (!present.test(n))
            continue;
        snprintf(path, sizeof path, "/mnt/nand1/ppt/%d/%d.ppt", s.set, n);
        const i32 fd = VmFileOpen(path, 0);
        if (fd < 0)
            continue;
        VmFileClose(fd);
        s.add(n);
    }
}

u32 orz_ppt_play_start(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_play_start);
}

u32 orz_ppt_PLAY_ALL(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_play_all);
}

u32 orz_ppt_PLAY_ENTER_PWD(u8 ch, u16 nbytes, const u8 *args, u8 set, u16 phrase)
{
    return ppt_speak(ch, nbytes, args, set, phrase, compose_enter_pwd);
}
