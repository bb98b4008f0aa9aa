// Voice files to and from the web pages: greeting packs for download.
#pragma once

// Builds the pack of the greetings of the type that name "SGTYPE<t>.rom"
// gives in /home/http/<name>: 1 built, 2 no greeting of the type, 3 no room,
// other values failure.
int ORZ_SystemGreetingDlProcess(const char *name);
