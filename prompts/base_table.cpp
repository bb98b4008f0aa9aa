// Base phrase table: the composer of each phrase code for the prompt sets
// whose nation has no family of its own (and the sets without a nation).
#include "prompts/base.h"

ppt_composer ppt_base_route(u16 phrase, u16 nbytes, u8 nation)
{
    const bool korean = nation == 47;
    switch (phrase) {
    case 19: return orz_ppt_YOU_HAVE;
    case 27: return ppt_WAKEUP_TIME;
    case 29: return ppt_FWD_STN;
    case 30: return ppt_FWD_SPEED;
    case 31: return ppt_QUEUED_CO;
    case 33: return ppt_CLASS_OF_SERVICE;
    case 62: return ppt_IP_ADDRESS;
    case 63: return ppt_MAC_ADDRESS;
    case 131: return ppt_TIME_IS;
    case 132: return ppt_DATE_IS;
    case 133: return ppt_EXTENSION_IS;
    case 177: return ppt_YOUR_CALL_IS_NUMBER;
    case 209: return ppt_EXTEND_FWD;
    case 210: return korean ? ppt_FWD_TO_ICR : ppt_FWD_TO_ICR_OTHER_NATION;
    case 211: case 218: case 219: return ppt_PPT_PRESELECTED_07_08_211;
    case 212: return korean ? ppt_USER_ISNOT_AVAILABLE : orz_ppt_play_start;
    case 213: case 215: case 220: return ppt_PPT_PRESELECTED_02_04_09;
    case 214: case 216: return ppt_PPT_PRESELECTED_03_05;
    case 217: case 221: case 222: return korean ? ppt_USER_OOF_AT_HOME_BRANCH : orz_ppt_play_start;
    case 236: return ppt_RECEIVED_TIME_IS;
    case 241: return nbytes == 0 ? orz_ppt_PLAY_ALL : ppt_CALL_FROM_XXXX;
    case 242: return ppt_CALL_TO_XXXX;
    case 255: return orz_ppt_PLAY_ENTER_PWD;
    default: return orz_ppt_play_start;
    }
}
