// Prompt-set versions: the first 10 bytes of each set's prompt.ver.
#include "prompts/prompts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board/paths.h"

char g_str_ppt1[12], g_str_ppt2[12], g_str_ppt3[12];
char g_str_ppt4[12], g_str_ppt5[12], g_str_ppt6[12];
u8 g_ppt_id1 = 255, g_ppt_id2 = 255, g_ppt_id3 = 255;
u8 g_ppt_id4 = 255, g_ppt_id5 = 255, g_ppt_id6 = 255;
u16 g_ppt_ncode1 = 0xFFFF, g_ppt_ncode2 = 0xFFFF, g_ppt_ncode3 = 0xFFFF;
u16 g_ppt_ncode4 = 0xFFFF, g_ppt_ncode5 = 0xFFFF, g_ppt_ncode6 = 0xFFFF;

static char *const s_text[6] = {g_str_ppt1, g_str_ppt2, g_str_ppt3,
                                g_str_ppt4, g_str_ppt5, g_str_ppt6};

void check_ppt_versions()
{
    for (int set = 1; set <= 6; set++) {
        char path[40];
        snprintf(path, sizeof path, "/mnt/nand1/%s/%d/prompt.ver", set <= 3 ? "ppt" : "msg", set);
        char *text = s_text[set - 1];
        int fd = open(board_path(path).c_str(), O_RDONLY);
        char buf[10];
        ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf) : -1;
        if (fd >= 0)
            close(fd);
        if (n != static_cast<ssize_t>(sizeof buf)) {
            snprintf(text, 12, "NOXXXX-PPT");
            continue;
        }
        memcpy(text, buf, sizeof buf);
        text[5] = '-';
        text[10] = '\0';
        text[11] = '\0';
    }
}
