// The console entries that only the main build has, in the places of the
// shared command table and help lines where they stand (picked by
// VMB_PROFILE_OLDER_BUILD, so the shared tables are the same source for
// both programs).
#pragma once

// "ver": the version display by its argument.
#define OWN_CMD_VER c_ver
#define OWN_CMDS_MAIL_TEST                                                        \
    {"msg", nullptr, WORD, ONE_ARG, CMD("set_msg_number", set_msg_number)},       \
    {"tlst", nullptr, WORD, AT_MOST_FIVE, CMD("set_smtp_msg", set_smtp_msg)},
#define OWN_CMDS_GERMAN                                                           \
    {"gm", nullptr, WORD, ANY, CMD("uart_TraceSetting(6)", c_gm)},                \
    {"gmppt", nullptr, WORD, ANY, CMD("orz_german_ppt_list_print", c_gmppt)},
#define OWN_CMDS_LINK                                                             \
    {"linkset", nullptr, WORD, ANY, CMD("mnt_physet", mnt_physet)},               \
    {"linkauto", nullptr, WORD, ANY, CMD("mnt_physet_auto", c_linkauto)},         \
    {"link", nullptr, WORD, ANY, CMD("mnt_physet_show", c_link)},
#define OWN_CMDS_GEO {"geo", nullptr, WORD, ANY, CMD("show_geo_info", c_geo)},
#define OWN_CMDS_TLS {"tls", nullptr, WORD, ANY, CMD("smtp_tls_set", smtp_tls_set)},
#define OWN_CMDS_LLDP {"lldp", nullptr, WORD, ANY, CMD("lldpcmd_process", lldpcmd_process)},

#define OWN_HELP_LINES                                                            \
    {"lldp", "lldp configuration"},                                               \
    {"link|linkauto|linkset", "ethernet phy setting"},
