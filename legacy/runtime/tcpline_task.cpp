// The older build's login thread: on a TCP line the welcome comes at once,
// without answering the client's telnet option offers, whose bytes then
// reach the password input.
#include "runtime/lmon.h"
#include "runtime/threadname.h"

#include <unistd.h>

void *TcpLine_Task(void *arg)
{
    auto *rec = static_cast<lmon_tcp_line *>(arg);
    setthreadname("TcpLine_Task");
    rec->tid = static_cast<u32>(gettid());
    par_args block;
    if (rec->line == 0)
        lm_SupervisorDialogue(rec, &block);
    else
        lm_RemoteDialogue(rec, &block, false);
    delthreadname(0);
    return nullptr;
}
