// The page variables of the Ethernet link and of the LLDP agent, and the
// actions of the pages that post them. The older build has neither: its
// file of these functions handles no variable and runs no action.
#pragma once
#include "board/types.h"

#include <cstddef>

// 1 when name is a link or LLDP page variable, its text in v; else 0.
int web_link_get(const char *name, char *v, size_t size);
// 1 when a posted name is a link or LLDP setting, kept for the redirect.
int web_link_post(const char *name, const char *value);
// A posted "REDIRECT": applies the settings posted for the page it names.
int mnt_ConfigSetParam(const char *name, const char *value);
