// Voice files to and from the web pages: greeting packs for download.
#pragma once

// Builds the pack of the greetings of the type that name "SGTYPE<t>.rom"
// gives in /home/http/<name>: 1 built, 2 no greeting of the type, 3 no room,
// other values failure.
int ORZ_SystemGreetingDlProcess(const char *name);
// Imports of uploaded voice files: one prompt (types 11-16), one system
// greeting (41-46), a system-greeting pack (31-36). Results as the upload
// callback's.
int ORZ_IndPptMsgProcess(int type, const char *name, const char *path);
int ORZ_IndSgMsgProcess(int type, const char *name, const char *path);
int ORZ_SystemGreetingUpProcess(int type, const char *path);
