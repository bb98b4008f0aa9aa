// The main build's revision history, oldest first.
#include "console/mnt.h"

// Add new entries at the end: unset slots are null, and the version display stops at the first
// null and takes the entry before it as newest.
const char *const g_ascRevHistory[100] = {
    "5.8: prompt sets 4 to 6 kept in the message volume",
    "5.9: message transfer to a peer message server",
    "6.0: voice-message mail with the message attached as a WAV file",
    "6.0a: mail over SSL and TLS",
    "6.0b: LLDP-MED network policy taken from the switch",
    "6.0Ba: remote maintenance line on TCP port 5003",
    "6.0Be: PSU supervision of the cabinet on the console line",
};
