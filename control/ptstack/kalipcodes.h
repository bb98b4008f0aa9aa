// The call-server protocol's numbers: order and event codes, element ids
// and the fixed values its messages carry. scripts/kalipcodes.py holds the
// same names and values for the bench tools and the test peers; a test
// parses this file and fails when the two differ, so keep one definition a
// line: `constexpr <type> NAME = <number>;`.
#pragma once
#include "board/types.h"

// UDP port of the call-server link, at both ends.
constexpr u16 KLP_UDP_PORT = 5588;

// Envelope: byte offsets, then values.
constexpr u8 KLP_CALLID = 0;
constexpr u8 KLP_SLOT = 4;
constexpr u8 KLP_TWO = 5;
constexpr u8 KLP_CODE = 6;
constexpr u8 KLP_LEN = 7;                          // element-list length, most significant byte first
constexpr u8 KLP_IE = 9;                           // element list
constexpr u8 KLP_HDR_LEN = 9;
constexpr u8 KLP_ENVELOPE_TWO = 0x02;              // byte 5 of every message the board sends
constexpr u32 KLP_REG_CALLID = 0xFEFEFEFE;         // call id of the registration
constexpr u32 KLP_SLOT0_CALLID = 0xAABBCCDD;       // call id taken for slot 0, first byte AA

// Codes that go both ways.
constexpr u8 KLP_MSG_POLLING = 0x1D;               // keep-alive poll and its answer
constexpr u8 KLP_MSG_REGISTRATION = 0x1F;          // the board's registration
constexpr u8 KLP_MSG_CALLID_SET = 0x1F;            // the call server's answer to it
constexpr u8 KLP_MSG_BUNDLE = 0x1C;                // call-server messages one after the other

// Orders of the call server.
constexpr u8 KLP_ORD_STATUS = 0x00;
constexpr u8 KLP_ORD_RESTART = 0x01;
constexpr u8 KLP_ORD_CHANNEL_STATE = 0x02;
constexpr u8 KLP_ORD_LED_FLASH = 0x04;
constexpr u8 KLP_ORD_BOARD_ATTRIBUTES = 0x07;
constexpr u8 KLP_ORD_UPGRADE = 0x08;
constexpr u8 KLP_ORD_KEST_INFO = 0x0A;
constexpr u8 KLP_ORD_KEST_RESTART = 0x1E;
constexpr u8 KLP_ORD_END_OF_REGISTRATION = 0x21;
constexpr u8 KLP_ORD_MESSAGE_EXIST = 0x22;
constexpr u8 KLP_ORD_DELETE_ALL_USR_MSG = 0x24;
constexpr u8 KLP_ORD_CURRENT_MEMORY = 0x27;
constexpr u8 KLP_ORD_CONNECT = 0x42;
constexpr u8 KLP_ORD_DISCONNECT = 0x43;
constexpr u8 KLP_ORD_RTP_BAND = 0x49;
constexpr u8 KLP_ORD_CM_MAC = 0x70;
constexpr u8 KLP_ORD_STAT_REQ = 0x90;
constexpr u8 KLP_ORD_LINE_CONTROL = 0x91;
constexpr u8 KLP_ORD_PLAY_PROMPT = 0xA0;
constexpr u8 KLP_ORD_RECORD_START = 0xA1;
constexpr u8 KLP_ORD_RECORD_STOP = 0xA2;
constexpr u8 KLP_ORD_PLAY_START = 0xA3;
constexpr u8 KLP_ORD_PLAY_STOP = 0xA4;
constexpr u8 KLP_ORD_DELETE_MSG = 0xA5;
constexpr u8 KLP_ORD_MOH_PLAY_START = 0xA7;
constexpr u8 KLP_ORD_PREAMBLE_RECORD_START = 0xA8;
constexpr u8 KLP_ORD_PREAMBLE_RECORD_STOP = 0xA9;
constexpr u8 KLP_ORD_SEND_MSG_TO_VP = 0xAA;
constexpr u8 KLP_ORD_DELETE_VP_MSG = 0xAB;
constexpr u8 KLP_ORD_CHANGE_MSG_INFO = 0xAC;
constexpr u8 KLP_ORD_UMS_SEND_MSG = 0xAD;
constexpr u8 KLP_ORD_UMS_CHANGE_SENDER_ADDR = 0xAE;
constexpr u8 KLP_ORD_DELETE_ALL_SG = 0xAF;
constexpr u8 KLP_ORD_DELETE_ALL_USR = 0xB0;
constexpr u8 KLP_ORD_DEL_MSG_OF_STATION = 0xB1;
constexpr u8 KLP_ORD_CUT_ERROR_TONE = 0xB2;
constexpr u8 KLP_ORD_PLAY_PAUSE = 0xB3;
constexpr u8 KLP_ORD_PLAY_MSG_RW = 0xB4;
constexpr u8 KLP_ORD_PLAY_MSG_FF = 0xB5;

// Events and answers of the board.
constexpr u8 KLP_EVT_STATUS = 0x00;
constexpr u8 KLP_EVT_VERSIONS = 0x01;              // prompt-set versions, cabinet check data
constexpr u8 KLP_EVT_CHANNEL_STATE = 0x02;
constexpr u8 KLP_EVT_SVC_SWITCH = 0x07;
constexpr u8 KLP_EVT_SYSTEM_GREETINGS = 0x21;
constexpr u8 KLP_EVT_MESSAGE_EXIST = 0x22;
constexpr u8 KLP_EVT_FREE_MEMORY = 0x27;
constexpr u8 KLP_EVT_MEMORY_STATE = 0x28;
constexpr u8 KLP_EVT_STAT_REPORT = 0x90;
constexpr u8 KLP_EVT_LINE_STATUS = 0x91;
constexpr u8 KLP_EVT_DSP_ALARM = 0x92;
constexpr u8 KLP_EVT_RECORD_ENDED = 0xA2;
constexpr u8 KLP_EVT_PLAY_ENDED = 0xA4;
constexpr u8 KLP_EVT_MSG_DELETED = 0xA5;
constexpr u8 KLP_EVT_FILE_NOT_FOUND = 0xA6;
constexpr u8 KLP_EVT_MEMORY_FULL = 0xA7;
constexpr u8 KLP_EVT_TRANSFER_RESULT = 0xA8;
constexpr u8 KLP_EVT_MAILED_MSG_DELETED = 0xA9;

// First data byte of the call server's answer to the board's own poll
// (which carries it too, followed by KLP_POLL_EVENT_REST twice).
constexpr u8 KLP_POLL_ANSWER = 0xAA;
constexpr u8 KLP_POLL_EVENT_REST = 0x01;

// Element ids of the registration, the status answer, the call-id set, the
// board-level, restart and connect orders. An id of KLP_IE_ONE_BYTE and up is
// an element of one byte.
constexpr u8 KLP_IE_ONE_BYTE = 128;
constexpr u8 KLP_IE_MAC_ADDR = 1;                  // the board's, or the far end's in a connect
constexpr u8 KLP_IE_IP_ADDR = 2;                   // IPv4 address, as KLP_IE_MAC_ADDR
constexpr u8 KLP_IE_SLOT_LIST = 3;                 // call id of each slot
constexpr u8 KLP_IE_PRIV_NETMASK = 4;
constexpr u8 KLP_IE_PRIV_IP_ADDR = 5;
constexpr u8 KLP_IE_BOARD_KIND = 6;
constexpr u8 KLP_IE_PORT = 7;                      // UDP port of the call-server link
constexpr u8 KLP_IE_CHANNEL_COUNT = 8;
constexpr u8 KLP_IE_NAT_ENV = 9;                   // call server's side behind NAT
constexpr u8 KLP_IE_VERSION = 12;                  // software version, 4 characters
constexpr u8 KLP_IE_MODE_FLAGS = 14;               // local mode: direct sending off, DHCP
constexpr u8 KLP_IE_PROMPT_VERSIONS = 15;
constexpr u8 KLP_IE_NATION = 18;
constexpr u8 KLP_IE_RTP_PORT = 23;
constexpr u8 KLP_IE_RTCP_PORT = 24;
constexpr u8 KLP_IE_GAIN = 25;
constexpr u8 KLP_IE_CONNECTION = 26;               // connect, disconnect: index, direction
constexpr u8 KLP_IE_BASE_CODEC = 27;
constexpr u8 KLP_IE_SYSTEM_TIME = 29;
constexpr u8 KLP_IE_KESP_MAC_ADDR = 35;
constexpr u8 KLP_IE_KESP_IP_ADDR = 36;
constexpr u8 KLP_IE_KESP_PORT = 37;
constexpr u8 KLP_IE_KESP_NETMASK = 38;
constexpr u8 KLP_IE_KESP_ROUTER = 39;
constexpr u8 KLP_IE_RESET_COUNT = 43;              // call server's reset count
constexpr u8 KLP_IE_PACKET_INTERVAL = 44;
constexpr u8 KLP_IE_SERVER_MODE = 45;              // restart orders: 2 dual server
constexpr u8 KLP_IE_RESET_CAUSE = 50;
constexpr u8 KLP_IE_DEFAULT_RESET = 51;            // restart orders: 1 default own address
constexpr u8 KLP_IE_BUILD_DATE = 55;
constexpr u8 KLP_IE_ROUTERIP_ADDR = 56;
constexpr u8 KLP_IE_SVC_SWITCH = 57;
constexpr u8 KLP_IE_REMOTE_MODE = 63;
constexpr u8 KLP_IE_VOICE_PORTS = 67;
constexpr u8 KLP_IE_PACKET_TIMES = 71;             // per codec: code, packet time
constexpr u8 KLP_IE_WSLOT = 72;                    // slot value echoed on every message
constexpr u8 KLP_IE_MAC_RANGE = 73;                // restart: low, high last MAC byte
constexpr u8 KLP_IE_NAT_IP_ADDR = 76;
constexpr u8 KLP_IE_NAT_PORT = 77;
constexpr u8 KLP_IE_SSRC = 82;
constexpr u8 KLP_IE_SPI = 83;
constexpr u8 KLP_IE_CIPHER = 84;
constexpr u8 KLP_IE_SRTP_KEY = 85;
constexpr u8 KLP_IE_SECURITY = 86;
constexpr u8 KLP_IE_DSCP = 89;
constexpr u8 KLP_IE_CALLID = 96;                   // call id echoed on every message
constexpr u8 KLP_IE_PRIV2_IP_ADDR = 99;
constexpr u8 KLP_IE_PRIV2_NETMASK = 100;
constexpr u8 KLP_IE_DIRECT_SEND_MAC = 111;
constexpr u8 KLP_IE_SENDER_EMAIL = 117;
constexpr u8 KLP_IE_SUB_LIST = 127;                // holds sub-elements

// Sub-elements of KLP_IE_SUB_LIST.
constexpr u8 KLP_SUB_IE_CABINET_CHECK = 6;
constexpr u8 KLP_SUB_IE_CABINET_DATA = 7;
constexpr u8 KLP_SUB_IE_CABINET_NUMBER = 8;
constexpr u8 KLP_SUB_IE_CCM_SERVER_IP = 49;
constexpr u8 KLP_SUB_IE_LCM_SERVER_IP = 50;
constexpr u8 KLP_SUB_IE_RESET_REASON = 51;
constexpr u8 KLP_SUB_IE_CCM_SERVER_MAC_ADDR = 53;
constexpr u8 KLP_SUB_IE_LCM_SERVER_MAC_ADDR = 54;

// Fixed values of the registration and the status answer.
constexpr u8 KLP_BOARD_KIND = 7;
constexpr u8 KLP_CHANNEL_COUNT = 8;
constexpr u8 KLP_BASE_CODEC_REG = 0;
constexpr u32 KLP_PACKET_INTERVALS_REG = 0x01140214;
constexpr u8 KLP_REMOTE_MODE = 2;
constexpr u8 KLP_SECURITY_REG = 25;
constexpr u8 KLP_MODE_NO_DIRECT_SEND = 0x01;       // bits of KLP_IE_MODE_FLAGS
constexpr u8 KLP_MODE_DHCP = 0x02;
constexpr u8 KLP_SERVER_MODE_DUAL = 2;             // value of KLP_IE_SERVER_MODE
constexpr u8 KLP_DEFAULT_RESET_YES = 1;            // value of KLP_IE_DEFAULT_RESET
constexpr u8 KLP_RESET_REASON_CCM = 1;             // values of KLP_SUB_IE_RESET_REASON
constexpr u8 KLP_RESET_REASON_LCM = 2;

// Reset causes the registration reports (KLP_IE_RESET_CAUSE).
constexpr u8 KLP_CAUSE_START = 0;
constexpr u8 KLP_CAUSE_RESTART_ORDER = 1;
constexpr u8 KLP_CAUSE_KEST_RESTART = 2;
constexpr u8 KLP_CAUSE_LINK_LOSS = 3;
constexpr u8 KLP_CAUSE_CALLID_SET = 99;

// Elements of the voice-message orders (after the type and number).
constexpr u8 KLP_MSG_IE_CALLEE = 1;                // station, dialled number
constexpr u8 KLP_MSG_IE_CALLER = 2;
constexpr u8 KLP_MSG_IE_CLI = 3;
constexpr u8 KLP_MSG_IE_DATE = 11;                 // day, month, year, weekday
constexpr u8 KLP_MSG_IE_TIME = 12;                 // hour, minute, second
constexpr u8 KLP_MSG_IE_FLAG = 16;
constexpr u8 KLP_MSG_IE_FIRST_STATION = 21;        // station deletion
constexpr u8 KLP_MSG_IE_LAST_STATION = 22;
constexpr u8 KLP_MSG_IE_KEEP = 25;                 // peer deletion: the message kept

// Elements of the transfer order.
constexpr u8 KLP_XFER_IE_STATION = 1;
constexpr u8 KLP_XFER_IE_SERVER = 4;
constexpr u8 KLP_XFER_IE_PORT = 5;
constexpr u8 KLP_XFER_IE_KIND = 6;                 // type, sub-type
constexpr u8 KLP_XFER_IE_REQUEST = 15;

// Elements of the mail orders besides KLP_MSG_IE_CALLEE, _CALLER, _CLI,
// _DATE and _TIME.
constexpr u8 KLP_MAIL_IE_SERVER = 8;
constexpr u8 KLP_MAIL_IE_TO = 9;
constexpr u8 KLP_MAIL_IE_SYSTEM = 10;
constexpr u8 KLP_MAIL_IE_SENDER = 17;              // also of the sender change order
constexpr u8 KLP_MAIL_IE_USER_ID = 18;
constexpr u8 KLP_MAIL_IE_PASSWORD = 19;
constexpr u8 KLP_MAIL_IE_ATTACH = 20;
constexpr u8 KLP_MAIL_IE_GMT = 23;                 // sign, hours, minutes
constexpr u8 KLP_MAIL_IE_PORT = 24;
constexpr u8 KLP_MAIL_IE_DELETE = 26;
constexpr u8 KLP_MAIL_IE_INBOUND = 28;
constexpr u8 KLP_MAIL_IE_SECURITY = 29;
constexpr u8 KLP_MAIL_IE_PORT_OVERRIDE = 30;        // wins over KLP_MAIL_IE_PORT
constexpr u8 KLP_MAIL_IE_SENDER_ADDR = 31;
constexpr u8 KLP_MAIL_IE_URGENT = 32;

// Elements of the upgrade order and their values.
constexpr u8 KLP_UPGR_IE_SERVER = 1;
constexpr u8 KLP_UPGR_IE_FILENAME = 2;
constexpr u8 KLP_UPGR_IE_MODE = 3;                 // 1: fixed port (TFTP), passive (FTP)
constexpr u8 KLP_UPGR_IE_METHOD = 4;
constexpr u8 KLP_UPGR_TFTP = 1;
constexpr u8 KLP_UPGR_FTP = 2;

// Elements of the statistics and line-control orders and of the reports,
// and their values.
constexpr u8 NMS_IE_CTRL_ITEM = 1;
constexpr u8 NMS_IE_MSID = 1;                      // request id, echoed in the reports
constexpr u8 NMS_IE_STAT_IND = 2;
constexpr u8 NMS_IE_STAT_ITEM = 3;
constexpr u8 NMS_IE_STAT_PERIOD = 4;
constexpr u8 NMS_IE_STAT_TIME = 5;                 // how many reports
constexpr u8 NMS_IE_STAT_DATA = 6;
constexpr u8 NMS_IE_STAT_TARGET = 48;
constexpr u8 NMS_IE_STAT_PORTS = 49;               // one channel number a byte
constexpr u8 NMS_TARGET_ALL = 1;
constexpr u8 NMS_TARGETS = 3;
constexpr u8 NMS_STAT_START = 1;
constexpr u8 NMS_STAT_PACKET = 1;
constexpr u8 NMS_STAT_VOICE = 2;
constexpr u8 NMS_CTRL_LINE_STATUS = 1;

// Voice-message orders: message types, and the greeting numbers of older
// (21, 22) and of newer call-server software (71, 72). The end of
// registration renames the old to the new when its data bytes are
// KLP_GREETING_OLD_B, KLP_GREETING_NEW_B; a greeting of either B number
// may be played as a segment list.
constexpr u8 KLP_MSG_TYPE_GREETING = 0;
constexpr u8 KLP_MSG_TYPE_USER = 1;
constexpr u8 KLP_MSG_TYPE_PROMPT = 17;
constexpr u8 KLP_GREETING_OLD_A = 21;
constexpr u8 KLP_GREETING_OLD_B = 22;
constexpr u8 KLP_GREETING_NEW_A = 71;
constexpr u8 KLP_GREETING_NEW_B = 72;
