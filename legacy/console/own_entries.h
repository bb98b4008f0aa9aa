// The older build's console entries in the shared command table and help
// lines: no mail test, German prompt, link, geo-redundancy, TLS or LLDP
// commands (those words fall to the first-character rule), and "ver"
// always shows the whole version display.
#pragma once

#define OWN_CMD_VER c_ver_all
#define OWN_CMDS_MAIL_TEST
#define OWN_CMDS_GERMAN
#define OWN_CMDS_LINK
#define OWN_CMDS_GEO
#define OWN_CMDS_TLS
#define OWN_CMDS_LLDP

#define OWN_HELP_LINES
