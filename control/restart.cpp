// Restart orders and the dual and geo-redundant call servers.
#include "control/restart.h"

char g_szCCMIpAddr[20];
char g_szCCMMacAddr[20];
char g_szLCMIpAddr[20];
char g_szLCMMacAddr[20];
char g_geoccmip[8][20];

void init_dual_ip_variables()
{
    g_szCCMIpAddr[0] = '\0';
    g_szCCMMacAddr[0] = '\0';
    g_szLCMIpAddr[0] = '\0';
    g_szLCMMacAddr[0] = '\0';
}
