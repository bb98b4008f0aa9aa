// Library and device lifecycle: start and stop of the layers, device open
// and close, event callbacks, version, debug level and frame counters.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/vdl_priv.h"

// Brings the library up and down in layers and opens and closes devices on top of them. VDL_Init
// starts UT, then GTL, DMGR and VCORE, and sets this flag last; VDL_Close ends the open devices
// first and then takes the layers down, with UT last. VDL_OpenDevice builds a device record step
// by step and hands it to DMGR; APPITF_CloseDevice takes the manager's copy apart again, for one
// device or for the whole library. The counters are shared with the other layers through
// vdl_stats().
static u8 bVdlInitialized_g;
static SVdlStat vdl_stat;

SVdlStat &vdl_stats() { return vdl_stat; }
u8 vdl_initialized() { return bVdlInitialized_g; }
static char gstrCurrentVer[44] = "VDL Library Release 2.3.2, API Version 3.1";

// The semaphore is made once and kept on a later reset. VDL_Close clears the pointer, so the next
// VDL_Init makes a new one.
void VDL_InitStatisticsCounters()
{
    if (!vdl_stat.pstSem) vdl_stat.pstSem = UT_SemInit(1);
    vdl_stat.api_frames_received = 0;
    vdl_stat.api_error_frames_received = 0;
    vdl_stat.vdl_frames_completed = 0;
    vdl_stat.api_frames_sent = 0;
    vdl_stat.vdl_frames_queued = 0;
}

void VDL_PrintStatistics()
{
    // Held across the five prints so that the figures belong together. With no semaphore, as after
    // VDL_Close, the prints go ahead without it.
    if (vdl_stat.pstSem) UT_SemWait(vdl_stat.pstSem, -2);
    printf("vdl_frames_completed=%u\r\n", vdl_stat.vdl_frames_completed);
    printf("vdl_frames_queued=%u\r\n", vdl_stat.vdl_frames_queued);
    printf("api_frames_received=%u\r\n", vdl_stat.api_frames_received);
    printf("api_error_frames_received=%u\r\n", vdl_stat.api_error_frames_received);
    printf("api_frames_sent=%u\r\n", vdl_stat.api_frames_sent);
    if (vdl_stat.pstSem) UT_SemPost(vdl_stat.pstSem);
}

i32 VDL_Init()
{
    if (bVdlInitialized_g) {
        std::puts("VDL_Init: VDL library already initialized.\r");
        return VDL_ERR_INVALID_STATE;
    }
    VDL_InitStatisticsCounters();
    i32 r = UT_Init();
    if (r != 0) {
        std::puts("UT_Init Module Failed to initialize\r");
        return r;
    }
    r = GTL_Init(VCORE_GTLReadCallback);
    if (r != 0) {
        UT_ErrorLog(0, "Failed to initialize GTL Layer\r\n");
        return r;
    }
    r = DMGR_Init();
    if (r != 0) {
        UT_ErrorLog(0, "Failed to initilize DMGR Module\r\n");
        return r;
    }
    r = VCORE_Init();
    if (r != 0) {
        UT_ErrorLog(0, "Failed to initilize VCORE Module\r\n");
        return r;
    }
    char stars[62];
    std::memset(stars, '*', 61);
    stars[61] = 0;
    printf("\r\n%s\r\n%s\r\n%s\r\n\r\n", stars, gstrCurrentVer, stars);
    // Set after the four layers are up, so a failed start leaves the library marked as closed.
    bVdlInitialized_g = 1;
    UT_ErrorLog(0, "VDL Initilized sucessfully\r\n");
    return 0;
}

// dev is the manager's own copy and not a heap block, so it ends with DMGR_FreeSlot. The channels,
// the channel table and the interface data that hang from it have to go first.
i32 APPITF_CloseDevice(SDevice *dev, u8 mode)
{
    dev->ucDevState = DEV_CLOSED;
    if (mode != 0) {
        UT_ErrorLog(0, "APPITF_CloseDevice: Unsupported mode\r\n");
        return VDL_ERR_UNSUPPORTED;
    }
    // From here on nothing received finds the device; a delivery under way
    // ends first.
    TETH_RxGateLock();
    DMGR_UnlistDevice(dev->uiDevId);
    TETH_RxGateUnlock();
    i32 r = GTL_Close(dev->uiDevId);
    // A failed GTL_Close does not stop the teardown: the device is already unlisted, so a second
    // close could not find it.
    if (r != 0) UT_ErrorLog(0, "GTL_Close Failed %d\r\n", r);
    for (u32 i = 0; dev->papstChnls && i < dev->usMaxChnls; i++) {
        if (!dev->papstChnls[i]) continue;
        VDL_TRACE(0, 2, "VDL_CloseDevice(%u) Closing channel at index %u", dev->uiDevId, i);
        VCORE_CloseChnl(dev->papstChnls[i]);
    }
    free(dev->papstChnls);
    dev->papstChnls = nullptr;
    free(dev->pvItfData);
    dev->pvItfData = nullptr;
    VCORE_CloseChnl(&dev->stSupvChnl);
    DMGR_FreeSlot(dev);
    return 0;
}

i32 VDL_Close()
{
    VDL_CHECK_INIT("VDL_Close");
    // The shared pointer is cleared before the semaphore goes, so code that tests it from now on
    // finds null.
    SSem *stat = vdl_stat.pstSem;
    vdl_stat.pstSem = nullptr;
    UT_SemDestroy(stat);
    for (;;) {
        // The search starts afresh each round because closing a device takes it off the list. Mode
        // 0 matters: another mode returns before the device is unlisted, and the loop would not
        // end.
        u32 cursor = 0xFFFFFFFFu;
        SDevice *d = DMGR_GetNextDevice(&cursor);
        if (!d) break;
        APPITF_CloseDevice(d, 0);
    }
    VDL_TRACE(0, 2, "Closing DMGR...\r\n");
    // The receive thread runs until the GTL shuts down: a late answer's
    // delivery must not look up devices in the registry while it is freed.
    TETH_RxGateLock();
    DMGR_Close();
    TETH_RxGateUnlock();
    VDL_TRACE(0, 2, "Closing VCORE...\r\n");
    VCORE_Close();
    VDL_TRACE(0, 2, "Closing GTL...\r\n");
    i32 r = GTL_Shutdown();
    if (r != 0) UT_ErrorLog(0, "Failed to shutdown GTL Layer\r\n");
    VDL_TRACE(0, 2, "Closing UT...\r\n");
    // UT goes last because the traces and the error log above still use it.
    UT_Close();
    bVdlInitialized_g = 0;
    return r;
}

i32 VDL_OpenDevice(u32 devId, PFN_VDL_EVENT_CB cb)
{
    VDL_CHECK_INIT("VDL_OpenDevice");
    VDL_TRACE(0, 1, "Entered VDL_OpenDevice %u\r\n", devId);
    SDevice *rec = (SDevice *)calloc(1, sizeof(SDevice));
    if (!rec) return VDL_ERR_NOMEM;
    if (DMGR_GetDevice(devId)) {
        UT_ErrorLog(0, "Device is already Open\r\n");
        free(rec);
        return VDL_ERR_DEVICE_OPEN;
    }
    i32 r = GTL_Open(devId);
    if (r < 0) {
        UT_ErrorLog(0, "GTL Open device Failed\r\n");
        free(rec);
        // Both checks for a second open give the caller one code: -66011 from GTL becomes -68042.
        // Other GTL errors pass unchanged.
        return r == GTL_ERR_ALREADY_OPEN ? VDL_ERR_DEVICE_OPEN : r;
    }
    rec->uiDevId = devId;
    rec->pfnEventCallback = cb;
    rec->stSupvChnl.uiConnId = devId;
    rec->stSupvChnl.pfnEventCallback = cb;
    rec->stSupvChnl.usMSPChnlId = 0xFFFF;
    // At least 28 bytes even if SCmoeDevInfo is smaller, because GTL_QueryInterface gets the
    // pointer without a size.
    rec->pvItfData = calloc(1, 28 > sizeof(SCmoeDevInfo) ? 28 : sizeof(SCmoeDevInfo));
    if (!rec->pvItfData) {
        free(rec);
        return VDL_ERR_NOMEM;
    }
    SGtlItfInfo info{};
    info.pvItfData = rec->pvItfData;
    r = GTL_QueryInterface(devId, &info);
    if (r != 0) {
        UT_ErrorLog(0, "VDL_OpenDevice: GTL_QueryInterface Failed %d\r\n", r);
        free(rec->pvItfData);
        free(rec);
        return r;
    }
    rec->ucItfType = info.ucItfType;
    rec->ucBootReq = info.ucBootReq;
    rec->ucDevType = info.ucDevType;
    rec->usMaxChnls = info.usMaxChnls;
    rec->ucIpMode = rec->ucAddrMode = rec->ucEthHdrSet = 0;
    SDeviceConfig *cfg = DMGR_GetVDLDeviceConfig(rec->ucDevType);
    if (!cfg) {
        free(rec->pvItfData);
        free(rec);
        return VDL_ERR_INVALID_DEVID;
    }
    // Word 0 holds the number of areas, the bases start at word 1 and the sizes at word 5.
    rec->auiMemAreas[0] = cfg->uiNumAreas;
    std::memcpy(&rec->auiMemAreas[1], cfg->auiBase, sizeof cfg->auiBase);
    std::memcpy(&rec->auiMemAreas[5], cfg->auiSize, sizeof cfg->auiSize);
    // A device with no channels still gets one entry: calloc of zero elements may return null,
    // which would be taken for lack of memory.
    rec->papstChnls = (SChnl **)calloc(rec->usMaxChnls ? rec->usMaxChnls : 1, sizeof(SChnl *));
    if (!rec->papstChnls) {
        free(rec->pvItfData);
        free(rec);
        return VDL_ERR_NOMEM;
    }
    rec->uiMaxMsgSize = rec->ucItfType == 0 ? 1360 : rec->ucItfType == 2 ? 500 : 65520;
    rec->ucDevState = rec->ucBootReq == 0 ? DEV_UP : DEV_NOT_BOOTED;
    rec->ucSpuState = 0;
    UT_ErrorLog(0, "VDL_OpenDevice: DevId = %d, ItfType = %d\r\n", devId, rec->ucItfType);
    // The supervisor's locks and queue must exist before DMGR_AddDevice copies the record, or the
    // copy would lack them.
    VCORE_InitChannel(rec, 0xFFFF, nullptr);
    r = DMGR_AddDevice(rec);
    if (r != 0) {
        UT_ErrorLog(0, "DMGR failed to add device\r\n");
        VCORE_CloseChnl(&rec->stSupvChnl);
        free(rec->papstChnls);
        free(rec->pvItfData);
        free(rec);
        return r;
    }
    // The manager keeps a copy; the supervisor's locks and queue moved with it.
    free(rec);
    return 0;
}

i32 VDL_CloseDevice(u32 devId, u8 mode)
{
    VDL_CHECK_INIT("VDL_CloseDevice");
    SDevice *d = DMGR_GetDevice(devId);
    if (!d || d->uiDevId != devId) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    return APPITF_CloseDevice(d, mode);
}

i32 VDL_RegisterEventCallback(u32 id, u8 level, PFN_VDL_EVENT_CB cb)
{
    VDL_CHECK_INIT("VDL_RegisterEventCallback");
    VDL_TRACE(0, 1, "Entered VDL_RegisterEventCallback %d,%d,%x\r\n", id, level, (u32)(uintptr_t)cb);
    i32 r = VCORE_RegisterEventCallback(id, level, cb);
    VDL_TRACE(0, 1, "Exiting VDL_RegisterEventCallback Status %d\r\n", r);
    return r;
}

const char *VDL_GetVersion()
{
    if (!bVdlInitialized_g) {
        std::puts("VDL_GetVersion: VDL library not initialized.\r");
        return nullptr;
    }
    // Static text, which the caller must not free.
    return gstrCurrentVer;
}

i32 VDL_SetDebugLevel(u8 module, u8 level)
{
    VDL_CHECK_INIT("VDL_SetDebugLevel");
    UT_SetDebugLevel(module, level);
    return 0;
}
