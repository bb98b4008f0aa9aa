// The login thread of a remote line or of the serial supervisor.
#include "runtime/lmon.h"
#include "runtime/threadname.h"
#include "vmb_profile.h"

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
        lm_RemoteDialogue(rec, &block, VMB_PROFILE_TELNET_ANSWER);
    delthreadname(0);
    return nullptr;
}
