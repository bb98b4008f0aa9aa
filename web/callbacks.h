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

// Shared by both builds' page callbacks.
// NEWPASSWORD: 3 set, 4 removed, 0 not set.
int web_set_password(const char *value);
// .PASSWORD: 1 when right, else result.
int web_check_password(const char *value, int result);
// Stores a posted setting (the network identity also in the boot
// environment, and only as dotted IPv4 addresses).
void web_store_setting(const char *name, const char *value);
// The page variables both builds show alike: true when name is one of them
// (its value written into v).
bool web_subst_common(const char *name, char *v, size_t size);
// Any other variable: the stored setting of that name, if any.
void web_subst_setting(const char *name, char *v, size_t size);

// What each build's page forms add (web/pagevars.cpp and its twin):
// a page variable of its own (true when name is one, its value in v), what
// a posted "REDIRECT" also does, and a posted setting of its own (true when
// handled).
bool web_subst_own(const char *name, char *v, size_t size);
void web_redirect_own(const char *name, const char *value);
bool web_post_own(const char *name, const char *value);
