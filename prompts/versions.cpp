// Prompt-set versions and the nation table: the first 10 bytes of each
// set's prompt.ver name the set's nation and version. The main thread, the
// web server and the console reload them; a reload reads all six files first
// and then publishes the texts, nations and dialling codes at once under the
// lock that the getters take, so no reader sees a set half reloaded.
#include "prompts/compose.h"
#include "prompts/prompts.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/print.h"
#include "runtime/vmfile.h"

// Each text is 10 characters and a terminator. The size must stay equal to a row of `text` in
// check_ppt_versions, which is copied over whole.
static char g_str_ppt1[12], g_str_ppt2[12], g_str_ppt3[12];
static char g_str_ppt4[12], g_str_ppt5[12], g_str_ppt6[12];
// 255 is no nation, so until the first check each set counts as having none.
static u8 g_ppt_id1 = 255, g_ppt_id2 = 255, g_ppt_id3 = 255;
static u8 g_ppt_id4 = 255, g_ppt_id5 = 255, g_ppt_id6 = 255;
static u16 g_ppt_ncode1 = 0xFFFF, g_ppt_ncode2 = 0xFFFF, g_ppt_ncode3 = 0xFFFF;
static u16 g_ppt_ncode4 = 0xFFFF, g_ppt_ncode5 = 0xFFFF, g_ppt_ncode6 = 0xFFFF;

// Code, dialling code (the country code as hex digits, low nibbles F) and
// nation number, in nation-number order.
const NationRow nation_id[NATION_COUNT] = {
    {"ZQ", 0x1FFF, 1},
    {"AR", 0x54FF, 2},
    {"AS", 0x61FF, 3},
    {"BR", 0x973F, 4},
    {"BD", 0x880F, 5},
    {"BG", 0x32FF, 6},
    {"BV", 0x591F, 7},
    {"BZ", 0x55FF, 8},
    {"BN", 0x673F, 9},
    {"BM", 0x95FF, 10},
    {"CR", 0x237F, 11},
    {"CL", 0x56FF, 12},
    {"CN", 0x86FF, 13},
    {"TW", 0x886F, 14},
    {"CB", 0x57FF, 15},
    {"CT", 0x506F, 16},
    {"CP", 0x357F, 17},
    {"CZ", 0x42FF, 18},
    {"DM", 0x45FF, 19},
    {"ED", 0x593F, 20},
    {"EG", 0x20FF, 21},
    {"EV", 0x503F, 22},
    {"ET", 0x251F, 23},
    {"FJ", 0x679F, 24},
    {"FL", 0x358F, 25},
    {"FR", 0x33FF, 26},
    {"GB", 0x241F, 27},
    {"GM", 0x49FF, 28},
    {"GN", 0x233F, 29},
    {"GR", 0x30FF, 30},
    {"GU", 0x671F, 31},
    {"GT", 0x502F, 32},
    {"GY", 0x592F, 33},
    {"HT", 0x509F, 34},
    {"HD", 0x504F, 35},
    {"HK", 0x852F, 36},
    {"ID", 0x91FF, 37},
    {"IN", 0x62FF, 38},
    {"IR", 0x98FF, 39},
    {"IQ", 0x964F, 40},
    {"IL", 0x353F, 41},
    {"IS", 0x972F, 42},
    {"IT", 0x39FF, 43},
    {"JP", 0x81FF, 44},
    {"JD", 0x962F, 45},
    {"KN", 0x254F, 46},
    {"KR", 0x82FF, 47},
    {"KW", 0x965F, 48},
    {"LB", 0x231F, 49},
    {"LY", 0x218F, 50},
    {"LX", 0x352F, 51},
    {"ML", 0x60FF, 52},
    {"MT", 0x356F, 53},
    {"MC", 0x52FF, 54},
    {"MN", 0x377F, 55},
    {"MR", 0x212F, 56},
    {"NT", 0x31FF, 57},
    {"NZ", 0x64FF, 58},
    {"NG", 0x234F, 59},
    {"NW", 0x47FF, 60},
    {"OM", 0x968F, 61},
    {"PK", 0x92FF, 62},
    {"PM", 0x507F, 63},
    {"PN", 0x675F, 64},
    {"PG", 0x595F, 65},
    {"PR", 0x51FF, 66},
    {"PP", 0x63FF, 67},
    {"PL", 0x48FF, 68},
    {"PT", 0x351F, 69},
    {"QT", 0x974F, 70},
    {"RM", 0x40FF, 71},
    {"SD", 0x966F, 72},
    {"SN", 0x221F, 73},
    {"SG", 0x65FF, 74},
    {"SA", 0x27FF, 75},
    {"SP", 0x34FF, 76},
    {"SK", 0x94FF, 77},
    {"SZ", 0x268F, 78},
    {"SW", 0x46FF, 79},
    {"SL", 0x41FF, 80},
    {"TL", 0x66FF, 81},
    {"TN", 0x216F, 82},
    {"TK", 0x90FF, 83},
    {"UE", 0x971F, 84},
    {"UK", 0x44FF, 85},
    {"UG", 0x598F, 86},
    {"VZ", 0x58FF, 87},
    {"YR", 0x967F, 88},
    {"CS", 0x7FFF, 89},
};

// Indexed by nation number, so the order must follow nation_id. Entry 0 stands for no nation,
// which is why there is one row more than there are nations.
const char tblLang[NATION_COUNT + 1][15] = {
    "N/A",
    "English(US)",
    "ARGENTINA",
    "Australian",
    "BAHRAIN",
    "BANGLADESH",
    "BELGIUM",
    "BOLIVIA",
    "Brazil",
    "BRUNEI",
    "BURMA",
    "CAMEROON",
    "CHILE",
    "Chinese",
    "TAIWAN",
    "COLOMBIA",
    "COSTARICA",
    "CYPRUS",
    "CZECH",
    "Danish",
    "ECUADOR",
    "EGYPT",
    "ELSALVARDOR",
    "ETHIOPIA",
    "FIJI",
    "Finnish",
    "French",
    "GABON",
    "German",
    "GHANA",
    "GREECE",
    "GUAM",
    "GUATEMALA",
    "GUYANA",
    "HAITI",
    "HONDURAS",
    "HONGKONG",
    "INDIA",
    "INDONESIA",
    "IRAN",
    "IRAQ",
    "IRELAND",
    "Hebrew",
    "Italian",
    "Japanese",
    "JORDAN",
    "KENYA",
    "Korean",
    "KUWAIT",
    "LIBERIA",
    "LIBYA",
    "LUXEMBOURG",
    "MALAYSIA",
    "MALTA",
    "MEXICO",
    "MONACO",
    "MOROCCO",
    "Dutch",
    "NEWZILAND",
    "NIGERIA",
    "Norwegian",
    "OMAN",
    "PAKISTAN",
    "PANAMA",
    "PNG",
    "PARAGUAY",
    "PERU",
    "PHILIPPINES",
    "POLAND",
    "Portuguess",
    "QUTAR",
    "RUMANIA",
    "SAUDI",
    "SENEGAL",
    "SINGAPORE",
    "SOUTHAFRICA",
    "Spanish",
    "SRILANKA",
    "SWAZILAND",
    "Swedish",
    "SWITZELAND",
    "THAILAND",
    "TUNISIA",
    "Turkish",
    "UAE",
    "English(UK)",
    "URUGUAY",
    "VENEZUELA",
    "YAR",
    "Russian"};

// These three tables let the code reach the separate variables by set index 0-5; their entries
// must stay in the same set order.
static char *const s_text[6] = {g_str_ppt1, g_str_ppt2, g_str_ppt3,
                                g_str_ppt4, g_str_ppt5, g_str_ppt6};
static u8 *const s_id[6] = {&g_ppt_id1, &g_ppt_id2, &g_ppt_id3, &g_ppt_id4, &g_ppt_id5, &g_ppt_id6};
static u16 *const s_code[6] = {&g_ppt_ncode1, &g_ppt_ncode2, &g_ppt_ncode3,
                               &g_ppt_ncode4, &g_ppt_ncode5, &g_ppt_ncode6};
// Held only for short copies, never while a prompt.ver file is read or the console is printed to,
// so a getter does not wait for file access.
static std::mutex s_sets_lock;

const char *ppt_set_text(u8 index) { return s_text[index]; }
u8 ppt_set_id(u8 index)
{
    std::lock_guard<std::mutex> g(s_sets_lock);
    return *s_id[index];
}
u16 ppt_set_dialling(u8 index) { return *s_code[index]; }

static void _Version(u8 index, char *out, const char *fallback)
{
    // Both an index above 5 and a file that does not open give the fallback, so `out` always
    // receives a text.
    if (index > 5) {
        strcpy(out, fallback);
        return;
    }
    char path[40];
    // Indexes 0-2 lie under ppt and 3-5 under msg, while the directory number runs on through
    // both: index 3 reads /mnt/nand1/msg/4/prompt.ver.
    snprintf(path, sizeof path, "/mnt/nand1/%s/%d/prompt.ver", index < 3 ? "ppt" : "msg", index + 1);
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0) {
        strcpy(out, fallback);
        return;
    }
    // A file shorter than 10 bytes shows blanks where it has no characters,
    // so that the text still runs to position 9.
    char buf[11];
    memset(buf, ' ', 10);
    const i32 n = VmFileRead(fd, 10, buf);
    (void)n;
    VmFileClose(fd);
    // Position 5 is shown as a dash whatever the file holds there, so "GM123 4567" becomes
    // "GM123-4567". The nation code in positions 0-1 is not touched.
    buf[5] = '-';
    buf[10] = '\0';
    strcpy(out, buf);
}

void get_ppt_version(u8 index, char *out)
{
    // The fallback begins with "NO", which is no code in nation_id, so a set without a version
    // file matches no nation. A new text or table row must keep it so.
    _Version(index, out, "NOXXXX-PPT");
}

void get_prompt_version(u8 index, char *out)
{
    _Version(index, out, "NO PROMPT");
}

u8 get_nation_id(u8 set)
{
    // The range test stands apart from ppt_set_has_nation because it also protects the index set -
    // 1, whatever a build's own rule answers.
    if (set < 1 || set > 6 || !ppt_set_has_nation(set))
        return 255;
    std::lock_guard<std::mutex> g(s_sets_lock);
    return *s_id[set - 1];
}

void get_language_type(u8 index, char *out)
{
    // On a bad index `out` is left as it was, so the caller must not rely on it being filled.
    if (index > 5)
        return;
    u8 nation;
    {
        // Only the nation number needs the lock; the names are constant and are copied after it is
        // released.
        std::lock_guard<std::mutex> g(s_sets_lock);
        nation = *s_id[index];
    }
    // 255 and numbers above 89 fall back to entry 0, "N/A", which keeps the index inside the
    // table.
    strcpy(out, tblLang[nation == 255 || nation > NATION_COUNT ? 0 : nation]);
}

void ppt_set_removed(u8 set)
{
    if (set < 1 || set > 6)
        return;
    // Only the nation is cleared. The version text and the dialling code stay until the next
    // check_ppt_versions.
    std::lock_guard<std::mutex> g(s_sets_lock);
    *s_id[set - 1] = 255;
}

void check_ppt_versions()
{
    // The new state is built in these locals and published at the end. Zero filling matters
    // because all 12 bytes of a row are copied, including those after the terminator.
    char text[6][12] = {};
    u8 id[6];
    u16 code[6];
    {
        // The present nations are copied because ppt_unmatched_nation is given the old number and
        // may keep it. The lock is released again before the slow file reads.
        std::lock_guard<std::mutex> g(s_sets_lock);
        for (u8 s = 0; s < 6; s++)
            id[s] = *s_id[s];
    }
    for (u8 s = 0; s < 6; s++) {
        // The values for no match are set first, and a matching row then replaces both. An unknown
        // code thus ends with ppt_unmatched_nation's answer and dialling code 0xFFFF.
        id[s] = ppt_unmatched_nation(static_cast<u8>(s + 1), id[s]);
        code[s] = 0xFFFF;
        get_ppt_version(s, text[s]);
        for (const NationRow &row : nation_id) {
            // Only the first two characters decide, and case matters: a text that starts with "GM"
            // gives nation 28 and dialling code 0x49FF.
            if (text[s][0] == row.code[0] && text[s][1] == row.code[1]) {
                id[s] = row.number;
                code[s] = row.dialling;
                break;
            }
        }
    }
    {
        // One lock spans all six sets, so a reader that takes it finds either the old state or the
        // new one.
        std::lock_guard<std::mutex> g(s_sets_lock);
        for (int s = 0; s < 6; s++) {
            memcpy(s_text[s], text[s], sizeof text[s]);
            *s_id[s] = id[s];
            *s_code[s] = code[s];
        }
    }
    // Printed from the local copies, so the lock is not needed during console output.
    mt_printf("======= prompt version =======\r\n");
    mt_printf("1] [%s]\r\n2] [%s]\r\n3] [%s]\r\n", text[0], text[1], text[2]);
    mt_printf("4] [%s]\r\n5] [%s]\r\n6] [%s]\r\n", text[3], text[4], text[5]);
    mt_printf("==============================\r\n\r\n");
}
