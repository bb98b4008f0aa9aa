// The main build's version display: the board issue first, the DSP with
// its SPU code, and the newest revision line or, with "-a", all.
#include "console/version_impl.h"

const VersionTexts g_versionTexts = {
    .issue_first = true,
    .msp_with_spu = true,
    .newest_only = true,
    .armboot = " ArmBoot version : %s\r\n",
    .armboot_na = " ArmBoot version : N/A\r\n",
    .msp = " MSP version     : %s (%s)\r\n",
    .kernel = " Kernel version  : %s, %s\r\n\r\n",
    .kernel_na = " Kernel version  : N/A\r\n\r\n",
    .app = " App version     : %s, last updated time & date - %s, %s\r\n",
    .tail = "\r\n",
};
