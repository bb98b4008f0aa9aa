// Voice files to and from the web pages: WAV files imported as greetings
// and prompts, greeting packs imported and exported.
#pragma once
#include "board/types.h"

// Offset of the first sample of the "data" chunk of an 8 kHz 8-bit mu-law
// RIFF/WAVE file (chunks of odd size are followed by their pad byte), with
// its size in *data_size; -1 when the file is not such a file.
int GetDataPoint(int fd, u32 *data_size);

// One greeting (upload types 41-46) or prompt (11-16) from a WAV file: 1
// stored, 0 failed, 4 not an accepted WAV file. The stored file is written
// under a temporary name and replaces the old one only when it is whole.
int ORZ_IndSgMsgProcess(int type, const char *name, const char *path);
int ORZ_IndPptMsgProcess(int type, const char *name, const char *path);
// The greetings of a pack (upload types 31-36): 1 all stored, 0 failed.
int ORZ_SystemGreetingUpProcess(int type, const char *path);
// Reads a greeting pack through without writing: count, lengths and names.
bool sg_pack_check(const char *path);
// Builds /home/http/<name> for the greeting packs the build exports: 1
// built, 0 failed or another name, 2 no greeting of the type, 3 no room.
int ORZ_SystemGreetingDlProcess(const char *name);
// The greeting type of a pack name "SGTYPE<t>.rom" with t from 1 to
// last_type, else 0.
int sg_pack_type(const char *name, int last_type);
// Builds /home/http/<name>, the pack of the greetings of type t; results as
// ORZ_SystemGreetingDlProcess.
int sg_pack_build(const char *name, int t);
// The number of an uploaded voice file's name ("3_012.wav" -> 12), 0 when
// it has none.
u32 voice_file_number(const char *name);
