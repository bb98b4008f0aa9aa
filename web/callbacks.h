// The default callbacks' page actions: the fault-log page, greeting and prompt-set deletion, and the voice-file upload names.
#pragma once
#include "board/types.h"
#include "web/http/http.h"

int LogView(HttpSocket *slot, HttpPostVars *vars);
void Http_Reset_Log(char *buffer, u8 options, int fd);
int sg_del_process(HttpSocket *slot, HttpPostVars *vars);
int ppt_del_process(HttpSocket *slot, HttpPostVars *vars);
// path (128 bytes) = "/home/http/<name>".
void _HttpChangeFileName(char *path, const char *name);
u8 _HttpCheckOrzFileName(const char *name, int upload_type);

// A dotted IPv4 address of four decimal parts 0-255; with netmask also a
// contiguous mask.
bool web_dotted_ipv4(const char *text, bool netmask);
