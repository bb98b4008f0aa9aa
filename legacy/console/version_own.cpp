// The older build's version display: always the whole of it, the board
// issue after the application version.
#include "console/version_impl.h"

const VersionTexts g_versionTexts = {
    false, false, false,
    "\r\n\r\n ArmBoot version : %s\r\n", "\r\n\r\n ArmBoot version : N/A\r\n",
    " MSP version : %s\r\n",
    " Kernel version : %s, %s\r\n\r\n", " Kernel version : N/A\r\n\r\n",
    " Current Application version : %s, last updated time & date - %s, %s\r\n",
    "\r\n\r\n",
};
