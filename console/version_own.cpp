// The main build's version display: the board issue first, the DSP with
// its SPU code, and the newest revision line or, with "-a", all.
#include "console/version_impl.h"

const VersionTexts g_versionTexts = {
    true, true, true,
    " ArmBoot version : %s\r\n", " ArmBoot version : N/A\r\n",
    " MSP version     : %s (%s)\r\n",
    " Kernel version  : %s, %s\r\n\r\n", " Kernel version  : N/A\r\n\r\n",
    " App version     : %s, last updated time & date - %s, %s\r\n",
    "\r\n",
};
