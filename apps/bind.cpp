// Binds the hooks that the lower floors declare to the subsystems above:
// the console for the console lines, the voice channels' MDIO access for
// the PHY settings, and every subsystem board control asks of, its orders
// included. The DSP library's application hooks are functions the voice
// channels define (channel/CMakeLists.txt makes every program link them).
#include "apps/bind.h"

#include "channel/admin/monitor.h"
#include "channel/admin/prompthooks.h"
#include "channel/admin/usbbackup.h"
#include "channel/channel.h"
#include "channel/ctlhooks.h"
#include "channel/stats.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "channel/voicepath.h"
#include "console/console.h"
#include "console/mnt.h"
#include "control/kalipmsg.h"
#include "control/ptstack/ptstack.h"
#include "control/upper.h"
#include "mail/ctlhooks.h"
#include "mail/mail.h"
#include "mail/worker.h"
#include "prompts/ctlhooks.h"
#include "prompts/prompts.h"
#include "runtime/consoleops.h"
#include "runtime/phy.h"
#include "web/ctlhooks.h"
#include "web/http/http.h"
#include "web/web.h"

namespace {

// Element list and code byte of an order's envelope.
inline u8 *elements(u8 *msg) { return msg + KLP_IE; }
inline u8 *order(u8 *msg) { return msg + KLP_CODE; }

void h_channel_state(u8, u8 *msg, u16 len) { process_channel_state(len, elements(msg)); }
void h_delete_all_usr_msg(u8, u8 *, u16) { delete_all_usr_msg(); }
void h_current_memory(u8 slot, u8 *, u16) { check_current_memory(slot); }
void h_delete_all_sg(u8, u8 *, u16) { rumo_delete_all_sg(); }
void h_connect(u8 slot, u8 *msg, u16 len) { connect_voice(slot, elements(msg), len); }
void h_disconnect(u8 slot, u8 *msg, u16 len) { disconnect_voice(slot, elements(msg), len); }
void h_rtp_band(u8 slot, u8 *msg, u16 len) { cmd_dev_rtp_band(slot, order(msg), len); }
void h_delete_vp_msg(u8 slot, u8 *msg, u16 len) { rumo_delete_vp_msg(slot, order(msg), len); }

// Handlers that take the slot and the code byte of the order.
template <void (*F)(u8, u8 *)>
void h_order(u8 slot, u8 *msg, u16) { F(slot, order(msg)); }

// An order that works on its channel first lets that channel's running
// end (a stop's silence, a recording's close) finish; other channels' ends
// go on beside it.
template <rumo_handler H>
void settled(u8 slot, u8 *msg, u16 len)
{
    channel_settle(slot);
    H(slot, msg, len);
}
template <void (*F)(u8, u8 *)>
constexpr rumo_handler h_channel = settled<h_order<F>>;

struct UpperOrder {
    u8 code;
    rumo_handler handler;
};

// The orders of the voice channels, the prompts and mail.
const UpperOrder kUpperOrders[] = {
    {KLP_ORD_CHANNEL_STATE, h_channel_state},
    {KLP_ORD_MESSAGE_EXIST, h_order<check_message_exist>},
    {KLP_ORD_DELETE_ALL_USR_MSG, h_delete_all_usr_msg},
    {KLP_ORD_CURRENT_MEMORY, h_current_memory},
    {KLP_ORD_CONNECT, settled<h_connect>},
    {KLP_ORD_DISCONNECT, settled<h_disconnect>},
    {KLP_ORD_RTP_BAND, h_rtp_band},
    {KLP_ORD_PLAY_PROMPT, h_channel<process_ppt_msg>},
    {KLP_ORD_RECORD_START, h_channel<record_start>},
    {KLP_ORD_RECORD_STOP, h_channel<record_stop>},
    {KLP_ORD_PLAY_START, h_channel<play_start>},
    {KLP_ORD_PLAY_STOP, h_channel<play_stop>},
    {KLP_ORD_DELETE_MSG, h_channel<delete_msg>},
    {KLP_ORD_MOH_PLAY_START, h_channel<moh_play_start>},
    {KLP_ORD_PREAMBLE_RECORD_START, h_channel<preamble_record_start>},
    {KLP_ORD_PREAMBLE_RECORD_STOP, h_channel<preamble_record_stop>},
    {KLP_ORD_SEND_MSG_TO_VP, h_order<rumo_send_msg_to_vp>},
    {KLP_ORD_DELETE_VP_MSG, h_delete_vp_msg},
    {KLP_ORD_CHANGE_MSG_INFO, h_channel<rumo_change_msg_info>},
    {KLP_ORD_UMS_SEND_MSG, h_order<rumo_ums_send_msg>},
    {KLP_ORD_UMS_CHANGE_SENDER_ADDR, h_order<rumo_ums_change_sender_addr>},
    {KLP_ORD_DELETE_ALL_SG, h_delete_all_sg},
    {KLP_ORD_DELETE_ALL_USR, h_order<rumo_delete_all_usr>},
    {KLP_ORD_DEL_MSG_OF_STATION, h_order<del_msg_of_station>},
    {KLP_ORD_CUT_ERROR_TONE, h_channel<rumo_cut_error_tone>},
    {KLP_ORD_PLAY_PAUSE, h_channel<orz_pux_play_pause>},
    {KLP_ORD_PLAY_MSG_RW, h_channel<orz_pux_play_msg_rw>},
    {KLP_ORD_PLAY_MSG_FF, h_channel<orz_pux_play_msg_ff>},
};

void transfer_start() { SpBackupFtpClientStart(); }
void web_auth_off() { http_set_auth_on(0); }
int mail_start() { return create_thread_for_vmsg_q(nullptr); }
int deletion_start() { return create_thread_for_md_q(nullptr); }
void usb_backup() { rumo_usb_backup(); }

} // namespace

void vmboard_bind()
{
    g_uartConsole = {MNT_Initialize, BULS_Initialize, uart_IPCFG_Initialize, mnt_getInMaintenance, mnt_IsLogState};
    g_phyMdio = {[](u32 phy, u32 reg) { return vdl_readRegMDII(static_cast<u8>(phy), static_cast<u8>(reg)); },
                 [](u32 phy, u32 reg, u32 value) {
                     return vdl_writeRegMDII(static_cast<u8>(phy), static_cast<u8>(reg), static_cast<u16>(value));
                 }};

    g_mntServices.web_auth_off = web_auth_off;
    g_mntServices.nms_statistics = dispNmsStatBuffer;
    g_mntServices.voice_stat = [](int ch, int n) { dispStat(static_cast<u8>(ch), static_cast<u8>(n)); };

    ctl_upper &u = g_ctlUpper;
    u.transfer_init = mail_TransferInit;
    u.channels_init = ch_InitAll;
    u.dsp_init = Vdl_Init_Dev;
    u.voice_dirs = check_pptdir;
    u.web_start = HttpWebserverStart;
    u.record_thread_start = RecordThreadStart;
    u.transfer_start = transfer_start;
    u.mail_start = mail_start;
    u.deletion_start = deletion_start;
    u.fcd_reset_check = check_fcdTxRx_reset;
    u.fcd_reset_pending = check_fcdTxRx_pending;
    u.stat_service = ch_StatService;
    u.stat_service_pending = ch_StatPending;
    u.mem_led_check = flash_mem_full_check;
    u.end_of_registration = ch_EndOfRegistration;
    u.channel_stop = ch_Stop;
    u.channel_leds_off = ch_LedsOff;
    u.idle_channels = ch_IdleCount;
    u.connected_port = ch_ConnectedPort;
    u.destroy_connections = ch_DestroyConnections;
    u.stat_order = ch_StatOrder;
    u.line_status = ch_LineStatus;
    u.ppt_check_versions = check_ppt_versions;
    u.ppt_version = ppt_Version;
    u.busy_transfer = mail_BusyTransfer;
    u.mail_running = vm_q_is_running;
    u.mail_sender = mail_TakeSender;
    u.download_start = web_DownloadStart;
    u.psu_ctrl = mnt_SendPsuCtrl;

    for (const UpperOrder &o : kUpperOrders)
        g_rumoUpperOrders[o.code] = o.handler;

    // The voice channel engine reaches the mail queue through its hooks.
    mail_bind_hooks();
    g_mntServices.mail_queue_status = ShowUmsChanStatus;
    // The console's commands on the voice store, and what they ask of the
    // prompts.
    mnt_services &m = g_mntServices;
    m.show_params = rumo_show_params;
    m.list_dir = rumo_list_dir;
    m.show_prompt_ver = rumo_show_prompt_ver;
    m.cat_file_path = rumo_cat_file_path;
    m.cat_file = rumo_cat_file;
    m.remove_file = rumo_mon_remove_file;
    m.remove_file_path = rumo_mon_remove_file_path;
    m.usb_backup = usb_backup;
    bind_admin_prompts({ppt_set_removed, get_prompt_version});

    vmboard_bind_own();
}
