// The hooks that only the main build binds: the LLDP agent's start and its
// console command, the random device of the TLS path, and the main loop's
// stop of a recording whose volume filled (the older build's record thread
// does that itself), and the play start's trace of a German set's sentence.
#include "apps/bind.h"

#include "channel/channel.h"
#include "channel/ctlhooks.h"
#include "console/mnt.h"
#include "control/upper.h"
#include "lldp/lldp.h"
#include "lldp/views.h"
#include "mail/mail.h"
#include "prompts/prompts.h"

void vmboard_bind_own()
{
    g_ctlUpper.lldp_start = LLDPService;
    g_ctlUpper.tls_dev_node = create_tls_dev_node;
    g_mntServices.lldp_command = mnt_lldp_process;
    g_ctlUpper.record_volume_check = ch_RecordVolumeCheck;
    g_ctlUpper.record_volume_pending = ch_RecordVolumePending;
    g_prompt_play_trace = orz_prompt_play_trace;
}
