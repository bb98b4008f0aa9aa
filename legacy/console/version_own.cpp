// The older build's version display: always the whole of it, the board
// issue after the application version.
#include "console/version_impl.h"

const VersionTexts g_versionTexts = {
    .issue_first = false,
    .msp_with_spu = false,
    .newest_only = false,
    .armboot = "\r\n\r\n ArmBoot version : %s\r\n",
    .armboot_na = "\r\n\r\n ArmBoot version : N/A\r\n",
    .msp = " MSP version : %s\r\n",
    .kernel = " Kernel version : %s, %s\r\n\r\n",
    .kernel_na = " Kernel version : N/A\r\n\r\n",
    .app = " Current Application version : %s, last updated time & date - %s, %s\r\n",
    .tail = "\r\n\r\n",
};
