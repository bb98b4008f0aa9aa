// Range deletions of user messages in the older build: queued by the voice
// channel engine's orders and carried out one by one by the deletion
// worker, only while every voice channel is idle.
#pragma once
#include "board/types.h"

#include <atomic>

struct md_q_entry {
    u16 first;     // first station of the range (physical number)
    u16 last;      // end of the range, itself not included
    u8 type;       // 1: every user message of the board; 0: stations first..last
};

constexpr u32 MD_Q_SIZE = 30;
struct md_q_ring {
    std::atomic<u32> head;   // moved by the worker
    std::atomic<u32> tail;   // moved by the producer (main thread)
    md_q_entry msg[MD_Q_SIZE];
};
extern md_q_ring md_q;
extern md_q_entry g_md;

constexpr u32 MD_STATIONS = 600;
extern char array_station_phy_num[MD_STATIONS][10];

extern std::atomic<u32> md_thread_done;
extern std::atomic<u8> bl_thmd_active;

int delete_operation_maint(u16 first, u16 last, u8 type);
int vm_md_q(md_q_entry entry);
int process_md_q();
void process_message_deletion(u32 index);
// Deletes the messages whose callee is one of station texts 0..k; the
// number deleted.
int callee_delete_msg(int k);
void init_md_q();
void init_processed_md_q(u32 index);
void init_g_md();
void clear_md_q_thread();
int md_q_status();
