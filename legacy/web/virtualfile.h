// Test aids of the older build for a full web volume: fill /home/http with
// a file until 512 KB or less remain, and remove that file again. Nothing
// in the program calls them.
#pragma once

int make_http_virtual_file();
int remove_http_virtual_file();
