"""The call-server protocol's numbers for the bench tools and the test
peers: the same names and values as control/ptstack/kalipcodes.h (the test
kalipcodes.agree holds the two alike). Tests' hand-worked byte vectors
keep their literal bytes."""

import re
import sys

# UDP port of the call-server link, at both ends.
KLP_UDP_PORT = 5588

# Envelope: byte offsets, then values.
KLP_CALLID = 0
KLP_SLOT = 4
KLP_TWO = 5
KLP_CODE = 6
KLP_LEN = 7                                    # element-list length, most significant byte first
KLP_IE = 9                                     # element list
KLP_HDR_LEN = 9
KLP_ENVELOPE_TWO = 0x02                        # byte 5 of every message the board sends
KLP_REG_CALLID = 0xFEFEFEFE                    # call id of the registration
KLP_SLOT0_CALLID = 0xAABBCCDD                  # call id taken for slot 0, first byte AA

# Codes that go both ways.
KLP_MSG_POLLING = 0x1D                         # keep-alive poll and its answer
KLP_MSG_REGISTRATION = 0x1F                    # the board's registration
KLP_MSG_CALLID_SET = 0x1F                      # the call server's answer to it
KLP_MSG_BUNDLE = 0x1C                          # call-server messages one after the other

# Orders of the call server.
KLP_ORD_STATUS = 0x00
KLP_ORD_RESTART = 0x01
KLP_ORD_CHANNEL_STATE = 0x02
KLP_ORD_LED_FLASH = 0x04
KLP_ORD_BOARD_ATTRIBUTES = 0x07
KLP_ORD_UPGRADE = 0x08
KLP_ORD_KEST_INFO = 0x0A
KLP_ORD_KEST_RESTART = 0x1E
KLP_ORD_END_OF_REGISTRATION = 0x21
KLP_ORD_MESSAGE_EXIST = 0x22
KLP_ORD_DELETE_ALL_USR_MSG = 0x24
KLP_ORD_CURRENT_MEMORY = 0x27
KLP_ORD_CONNECT = 0x42
KLP_ORD_DISCONNECT = 0x43
KLP_ORD_RTP_BAND = 0x49
KLP_ORD_CM_MAC = 0x70
KLP_ORD_STAT_REQ = 0x90
KLP_ORD_LINE_CONTROL = 0x91
KLP_ORD_PLAY_PROMPT = 0xA0
KLP_ORD_RECORD_START = 0xA1
KLP_ORD_RECORD_STOP = 0xA2
KLP_ORD_PLAY_START = 0xA3
KLP_ORD_PLAY_STOP = 0xA4
KLP_ORD_DELETE_MSG = 0xA5
KLP_ORD_MOH_PLAY_START = 0xA7
KLP_ORD_PREAMBLE_RECORD_START = 0xA8
KLP_ORD_PREAMBLE_RECORD_STOP = 0xA9
KLP_ORD_SEND_MSG_TO_VP = 0xAA
KLP_ORD_DELETE_VP_MSG = 0xAB
KLP_ORD_CHANGE_MSG_INFO = 0xAC
KLP_ORD_UMS_SEND_MSG = 0xAD
KLP_ORD_UMS_CHANGE_SENDER_ADDR = 0xAE
KLP_ORD_DELETE_ALL_SG = 0xAF
KLP_ORD_DELETE_ALL_USR = 0xB0
KLP_ORD_DEL_MSG_OF_STATION = 0xB1
KLP_ORD_CUT_ERROR_TONE = 0xB2
KLP_ORD_PLAY_PAUSE = 0xB3
KLP_ORD_PLAY_MSG_RW = 0xB4
KLP_ORD_PLAY_MSG_FF = 0xB5

# Events and answers of the board.
KLP_EVT_STATUS = 0x00
KLP_EVT_VERSIONS = 0x01                        # prompt-set versions, cabinet check data
KLP_EVT_CHANNEL_STATE = 0x02
KLP_EVT_SVC_SWITCH = 0x07
KLP_EVT_SYSTEM_GREETINGS = 0x21
KLP_EVT_MESSAGE_EXIST = 0x22
KLP_EVT_FREE_MEMORY = 0x27
KLP_EVT_MEMORY_STATE = 0x28
KLP_EVT_STAT_REPORT = 0x90
KLP_EVT_LINE_STATUS = 0x91
KLP_EVT_DSP_ALARM = 0x92
KLP_EVT_RECORD_ENDED = 0xA2
KLP_EVT_PLAY_ENDED = 0xA4
KLP_EVT_MSG_DELETED = 0xA5
KLP_EVT_FILE_NOT_FOUND = 0xA6
KLP_EVT_MEMORY_FULL = 0xA7
KLP_EVT_TRANSFER_RESULT = 0xA8
KLP_EVT_MAILED_MSG_DELETED = 0xA9

# First data byte of the call server's answer to the board's own poll
# (which carries it too, followed by KLP_POLL_EVENT_REST twice).
KLP_POLL_ANSWER = 0xAA
KLP_POLL_EVENT_REST = 0x01

# Element ids of the registration, the status answer, the call-id set, the
# board-level, restart and connect orders. An id of KLP_IE_ONE_BYTE and up is
# an element of one byte.
KLP_IE_ONE_BYTE = 128
KLP_IE_MAC_ADDR = 1                            # the board's, or the far end's in a connect
KLP_IE_IP_ADDR = 2                             # IPv4 address, as KLP_IE_MAC_ADDR
KLP_IE_SLOT_LIST = 3                           # call id of each slot
KLP_IE_PRIV_NETMASK = 4
KLP_IE_PRIV_IP_ADDR = 5
KLP_IE_BOARD_KIND = 6
KLP_IE_PORT = 7                                # UDP port of the call-server link
KLP_IE_CHANNEL_COUNT = 8
KLP_IE_NAT_ENV = 9                             # call server's side behind NAT
KLP_IE_VERSION = 12                            # software version, 4 characters
KLP_IE_MODE_FLAGS = 14                         # local mode: direct sending off, DHCP
KLP_IE_PROMPT_VERSIONS = 15
KLP_IE_NATION = 18
KLP_IE_RTP_PORT = 23
KLP_IE_RTCP_PORT = 24
KLP_IE_GAIN = 25
KLP_IE_CONNECTION = 26                         # connect, disconnect: index, direction
KLP_IE_BASE_CODEC = 27
KLP_IE_SYSTEM_TIME = 29
KLP_IE_KESP_MAC_ADDR = 35
KLP_IE_KESP_IP_ADDR = 36
KLP_IE_KESP_PORT = 37
KLP_IE_KESP_NETMASK = 38
KLP_IE_KESP_ROUTER = 39
KLP_IE_RESET_COUNT = 43                        # call server's reset count
KLP_IE_PACKET_INTERVAL = 44
KLP_IE_SERVER_MODE = 45                        # restart orders: 2 dual server
KLP_IE_RESET_CAUSE = 50
KLP_IE_DEFAULT_RESET = 51                      # restart orders: 1 default own address
KLP_IE_BUILD_DATE = 55
KLP_IE_ROUTERIP_ADDR = 56
KLP_IE_SVC_SWITCH = 57
KLP_IE_REMOTE_MODE = 63
KLP_IE_VOICE_PORTS = 67
KLP_IE_PACKET_TIMES = 71                       # per codec: code, packet time
KLP_IE_WSLOT = 72                              # slot value echoed on every message
KLP_IE_MAC_RANGE = 73                          # restart: low, high last MAC byte
KLP_IE_NAT_IP_ADDR = 76
KLP_IE_NAT_PORT = 77
KLP_IE_SSRC = 82
KLP_IE_SPI = 83
KLP_IE_CIPHER = 84
KLP_IE_SRTP_KEY = 85
KLP_IE_SECURITY = 86
KLP_IE_DSCP = 89
KLP_IE_CALLID = 96                             # call id echoed on every message
KLP_IE_PRIV2_IP_ADDR = 99
KLP_IE_PRIV2_NETMASK = 100
KLP_IE_DIRECT_SEND_MAC = 111
KLP_IE_SENDER_EMAIL = 117
KLP_IE_SUB_LIST = 127                          # holds sub-elements

# Sub-elements of KLP_IE_SUB_LIST.
KLP_SUB_IE_CABINET_CHECK = 6
KLP_SUB_IE_CABINET_DATA = 7
KLP_SUB_IE_CABINET_NUMBER = 8
KLP_SUB_IE_CCM_SERVER_IP = 49
KLP_SUB_IE_LCM_SERVER_IP = 50
KLP_SUB_IE_RESET_REASON = 51
KLP_SUB_IE_CCM_SERVER_MAC_ADDR = 53
KLP_SUB_IE_LCM_SERVER_MAC_ADDR = 54

# Fixed values of the registration and the status answer.
KLP_BOARD_KIND = 7
KLP_CHANNEL_COUNT = 8
KLP_BASE_CODEC_REG = 0
KLP_PACKET_INTERVALS_REG = 0x01140214
KLP_REMOTE_MODE = 2
KLP_SECURITY_REG = 25
KLP_MODE_NO_DIRECT_SEND = 0x01                 # bits of KLP_IE_MODE_FLAGS
KLP_MODE_DHCP = 0x02
KLP_SERVER_MODE_DUAL = 2                       # value of KLP_IE_SERVER_MODE
KLP_DEFAULT_RESET_YES = 1                      # value of KLP_IE_DEFAULT_RESET
KLP_RESET_REASON_CCM = 1                       # values of KLP_SUB_IE_RESET_REASON
KLP_RESET_REASON_LCM = 2

# Reset causes the registration reports (KLP_IE_RESET_CAUSE).
KLP_CAUSE_START = 0
KLP_CAUSE_RESTART_ORDER = 1
KLP_CAUSE_KEST_RESTART = 2
KLP_CAUSE_LINK_LOSS = 3
KLP_CAUSE_CALLID_SET = 99

# Elements of the voice-message orders (after the type and number).
KLP_MSG_IE_CALLEE = 1                          # station, dialled number
KLP_MSG_IE_CALLER = 2
KLP_MSG_IE_CLI = 3
KLP_MSG_IE_DATE = 11                           # day, month, year, weekday
KLP_MSG_IE_TIME = 12                           # hour, minute, second
KLP_MSG_IE_FLAG = 16
KLP_MSG_IE_FIRST_STATION = 21                  # station deletion
KLP_MSG_IE_LAST_STATION = 22
KLP_MSG_IE_KEEP = 25                           # peer deletion: the message kept

# Elements of the transfer order.
KLP_XFER_IE_STATION = 1
KLP_XFER_IE_SERVER = 4
KLP_XFER_IE_PORT = 5
KLP_XFER_IE_KIND = 6                           # type, sub-type
KLP_XFER_IE_REQUEST = 15

# Elements of the mail orders besides KLP_MSG_IE_CALLEE, _CALLER, _CLI,
# _DATE and _TIME.
KLP_MAIL_IE_SERVER = 8
KLP_MAIL_IE_TO = 9
KLP_MAIL_IE_SYSTEM = 10
KLP_MAIL_IE_SENDER = 17                        # also of the sender change order
KLP_MAIL_IE_USER_ID = 18
KLP_MAIL_IE_PASSWORD = 19
KLP_MAIL_IE_ATTACH = 20
KLP_MAIL_IE_GMT = 23                           # sign, hours, minutes
KLP_MAIL_IE_PORT = 24
KLP_MAIL_IE_DELETE = 26
KLP_MAIL_IE_INBOUND = 28
KLP_MAIL_IE_SECURITY = 29
KLP_MAIL_IE_PORT_OVERRIDE = 30                 # wins over KLP_MAIL_IE_PORT
KLP_MAIL_IE_SENDER_ADDR = 31
KLP_MAIL_IE_URGENT = 32

# Elements of the upgrade order and their values.
KLP_UPGR_IE_SERVER = 1
KLP_UPGR_IE_FILENAME = 2
KLP_UPGR_IE_MODE = 3                         # 1: fixed port (TFTP), passive (FTP)
KLP_UPGR_IE_METHOD = 4
KLP_UPGR_TFTP = 1
KLP_UPGR_FTP = 2

# Elements of the statistics and line-control orders and of the reports,
# and their values.
NMS_IE_CTRL_ITEM = 1
NMS_IE_MSID = 1                                # request id, echoed in the reports
NMS_IE_STAT_IND = 2
NMS_IE_STAT_ITEM = 3
NMS_IE_STAT_PERIOD = 4
NMS_IE_STAT_TIME = 5                           # how many reports
NMS_IE_STAT_DATA = 6
NMS_IE_STAT_TARGET = 48
NMS_IE_STAT_PORTS = 49                         # one channel number a byte
NMS_TARGET_ALL = 1
NMS_TARGETS = 3
NMS_STAT_START = 1
NMS_STAT_PACKET = 1
NMS_STAT_VOICE = 2
NMS_CTRL_LINE_STATUS = 1

# Voice-message orders: message types, and the greeting numbers of older
# (21, 22) and of newer call-server software (71, 72). The end of
# registration renames the old to the new when its data bytes are
# KLP_GREETING_OLD_B, KLP_GREETING_NEW_B; a greeting of either B number
# may be played as a segment list.
KLP_MSG_TYPE_GREETING = 0
KLP_MSG_TYPE_USER = 1
KLP_MSG_TYPE_PROMPT = 17
KLP_GREETING_OLD_A = 21
KLP_GREETING_OLD_B = 22
KLP_GREETING_NEW_A = 71
KLP_GREETING_NEW_B = 72


def _header_table(path):
    """NAME -> value of every constant of the C++ header; a definition the
    simple form does not cover is an error, so none can hide from the check."""
    table, bad = {}, []
    form = re.compile(r"constexpr\s+u(?:8|16|32)\s+((?:KLP|NMS)_\w+)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+);")
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            text = line.split("//", 1)[0].strip()
            if not text or text.startswith("#"):
                continue
            m = form.fullmatch(text)
            if not m:
                bad.append("%s:%d: not of the form 'constexpr uN KLP_NAME = number;': %s" % (path, n, text))
                continue
            if m.group(1) in table:
                bad.append("%s:%d: %s defined twice" % (path, n, m.group(1)))
            table[m.group(1)] = int(m.group(2), 0)
    return table, bad


def _ours():
    return {k: v for k, v in globals().items() if k.startswith(("KLP_", "NMS_"))}


def _compare(path, ours):
    header, problems = _header_table(path)
    for name in sorted(set(header) - set(ours)):
        problems.append("%s is in the header only" % name)
    for name in sorted(set(ours) - set(header)):
        problems.append("%s is in the Python table only" % name)
    for name in sorted(set(ours) & set(header)):
        if ours[name] != header[name]:
            problems.append("%s: header 0x%X, Python table 0x%X" % (name, header[name], ours[name]))
    return header, problems


def _selftest():
    """A value changed, a name dropped and a definition the form does not
    cover, each planted in a copy of the table, are all found."""
    import tempfile
    ours = _ours()
    names = sorted(ours)
    lines = ["constexpr u32 %s = %d;" % (k, ours[k]) for k in names]
    changed = "constexpr u32 %s = %d;" % (names[1], ours[names[1]] + 1)
    plants = [
        (lines[:1] + [changed] + lines[2:], "header 0x"),
        (lines[1:], "Python table only"),
        (lines + ["enum { KLP_HIDDEN = 3 };"], "not of the form"),
    ]
    failed = 0
    with tempfile.TemporaryDirectory() as d:
        path = d + "/codes.h"
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        if _compare(path, ours)[1]:
            print("selftest: the faithful copy is refused", file=sys.stderr)
            failed = 1
        for text, want in plants:
            with open(path, "w") as f:
                f.write("\n".join(text) + "\n")
            if not any(want in p for p in _compare(path, ours)[1]):
                print("selftest: a planted fault (%s) is not found" % want, file=sys.stderr)
                failed = 1
    print("selftest: %s" % ("failed" if failed else "every planted fault found"))
    return failed


def main(argv):
    if len(argv) == 2 and argv[1] == "selftest":
        return _selftest()
    if len(argv) != 2:
        print("usage: kalipcodes.py <control/ptstack/kalipcodes.h> | selftest", file=sys.stderr)
        return 2
    header, problems = _compare(argv[1], _ours())
    for p in problems:
        print(p, file=sys.stderr)
    if not problems:
        print("%d names agree" % len(header))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
