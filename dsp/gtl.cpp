// Generic transport layer: the board's device table, one record per device,
// and the dispatch of open, close, reset and write to the interface that
// serves a device's interface type.
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "dsp/vdl_priv.h"
#include "runtime/netif.h"

// Routes open, close, reset and write calls by device id to the interface that serves the device.
// GTL_Init turns the static user table into pastDevList, sorts copies of the served records into
// pstDeviceList and then starts the interfaces, which receive a zeroed operations table to fill.
// Later calls find the sorted copy with find_dev and go through ops_of, so ucOpen and pvHandle are
// kept in that copy and not in pastDevList. bGtlInit gates these calls, and GTL_Shutdown stops the
// interfaces before it frees the devices.
static SItfEntry astItfList[] = {
    {0, TETH_Init, nullptr},
    {0, nullptr, nullptr},
};
// Counted afresh by GTL_Init up to the entry without pfnInit, so a new interface has to go before
// that closing entry of astItfList.
static u32 uiMaxInterfaces_g;
static u8 bGtlInit;
static SUserDevEntry *pstDeviceHeader_g;
// Number of rows in pastDevList; free_devices relies on it to know how far to walk.
static u32 stGtlConfigData;
// Owns the pvItfData blocks. The records in pstDeviceList are shallow copies that point at the
// same blocks.
static SGtlDevice *pastDevList;
static SSortedArray *pstDeviceList;

#define DEFAULT_HOST_MAC {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}
// Varies the id, boot flag, last device MAC byte and interface name; the rest is the same for each
// use. Entry 0 of the table is written out in full because its whole device MAC differs.
#define DEV_ENTRY(id, boot, m5, ifname)                                                 \
    {nullptr, 0, id, boot, 0, 1, 0, {0x00, 0x11, 0x22, 0x33, 0x44, m5}, DEFAULT_HOST_MAC, \
     ifname, 1}

SUserDevEntry astCMOEUserData[10] = {
    {nullptr, 0, 0, 0, 0, 1, 0, {0x00, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E}, DEFAULT_HOST_MAC, "eth1", 1},
    DEV_ENTRY(1, 1, 0x56, "eth0"), DEV_ENTRY(2, 1, 0x57, "eth0"), DEV_ENTRY(3, 1, 0x58, "eth0"),
    DEV_ENTRY(4, 1, 0x59, "eth0"), DEV_ENTRY(5, 1, 0x5A, "eth0"), DEV_ENTRY(6, 1, 0x5B, "eth0"),
    DEV_ENTRY(7, 1, 0x5C, "eth0"), DEV_ENTRY(8, 1, 0x5D, "eth0"), DEV_ENTRY(9, 1, 0x5E, "eth0"),
};

// Consulted by fill_device when an entry has ucUseDefaultChnls set. An unlisted type gives 0,
// which fill_device stores as the channel count without reporting an error.
u16 GetDefaultMaxChnls(u8 type)
{
    switch (type) {
    case 0:
    case 1: return 400;
    case 2: return 256;
    default: return 0;
    }
}

i32 GetHostMac(const char *name, u8 *mac)
{
    VDL_TRACE(2, 1, "GetHostMac(): ENTRY");
    if (!name || !mac) {
        UT_ErrorLog(2, "GetHostMac: EthName/pcHostMacAddr passed to the function is NULL");
        return -1;
    }
    // The helper's result tells two failures apart: -2 is logged with errno as a socket failure,
    // any other nonzero value as a failed ioctl. Callers see -1 for both.
    const int rc = netif_get_hwaddr(NETIF_OWN_SOCKET, name, mac);
    if (rc == -2) {
        UT_ErrorLog(2, "GetHostMac: Socket:%s errno = %d", name, errno);
        return -1;
    }
    if (rc != 0) {
        UT_ErrorLog(2, "GetHostMac: IOCTL:%s", name);
        return -1;
    }
    VDL_TRACE(2, 1, "GetHostMac():EXIT");
    return 0;
}

// Relinks the static table on each call and returns its first entry, so the caller must not free
// the list. The entries stay writable and shared between calls.
SUserDevEntry *USR_QueryDeviceEnumerate()
{
    VDL_TRACE(2, 1, "USR_QueryDeviceEnumerate: ENTRY");
    const u32 n = sizeof astCMOEUserData / sizeof astCMOEUserData[0];
    for (u32 i = 0; i < n; i++) {
        SUserDevEntry *e = &astCMOEUserData[i];
        // The last entry gets a null link, which ends the walks in GTL_Init: with ten entries, i =
        // 9 gives i + 1 = 10 and so nullptr.
        e->pstNext = i + 1 < n ? &astCMOEUserData[i + 1] : nullptr;
        // A failed lookup does not stop the enumeration. The entry carries on with what aucHostMac
        // holds, at first the DEFAULT_HOST_MAC of the initialiser.
        if (GetHostMac(e->pcItfName, e->aucHostMac) != 0)
            VDL_TRACE(4, 4, "GetHostMac returned FAILURE so using default HostMAC");
        const u8 *m = e->aucHostMac;
        VDL_TRACE(4, 4, "Devid = %d Host Mac = %x %x %x %x %x %x ", i, m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    VDL_TRACE(2, 1, "USR_QueryDeviceEnumerate: EXIT");
    return &astCMOEUserData[0];
}

// The result belongs to the caller and is released with free.
static char *copy_name(const char *src)
{
    // Sixteen characters plus a terminator: strncpy writes none when the source has 16 or more, so
    // the zero left by calloc in the 17th byte ends the string. A null source yields an empty
    // string.
    char *d = (char *)calloc(17, 1);
    if (d && src) std::strncpy(d, src, 16);
    return d;
}

// Gives the sorted copy of a device, or null when the id is unknown or no list exists. The list
// stores pointers as integers in uValue, hence the cast.
static SGtlDevice *find_dev(u32 devId)
{
    if (!pstDeviceList) return nullptr;
    SSortedElement *e = UT_SearchElement(devId, pstDeviceList);
    return e ? (SGtlDevice *)e->uValue : nullptr;
}

// Also serves the failure paths of GTL_Init, so it accepts a half-filled table: rows not yet
// reached are zero from calloc and their null pvItfData is skipped. Resetting the pointers and the
// count makes a second call do nothing.
static void free_devices()
{
    for (u32 i = 0; i < stGtlConfigData && pastDevList; i++) {
        SGtlDevice *d = &pastDevList[i];
        if (d->pvItfData) {
            // ucItfType decides which structure the block is, and thus where its name pointer
            // lies; fill_device must set the two to match.
            if (d->ucItfType == 0) free(((SCmoeDevInfo *)d->pvItfData)->pcItfName);
            else free(((SPciDevInfo *)d->pvItfData)->pcDevName);
            free(d->pvItfData);
        }
    }
    free(pastDevList);
    pastDevList = nullptr;
    if (pstDeviceList) {
        // Just the copied record is freed here. Its pvItfData was already released through
        // pastDevList, and freeing it again would be a double free.
        for (u32 i = 0; i < pstDeviceList->uiCount; i++) free((void *)pstDeviceList->pastElem[i].uValue);
        UT_DeleteSortedArray(pstDeviceList);
        pstDeviceList = nullptr;
    }
    stGtlConfigData = 0;
}

// The interface data of one configured device; GTL_ERR_* on failure.
static i32 fill_device(SGtlDevice *d, const SUserDevEntry *e)
{
    d->uiDevId = e->uiDevId;
    // Set before the block is allocated, since free_devices reads it to choose the structure type.
    d->ucItfType = (u8)e->usItfType;
    d->ucBootReq = e->ucBootReq;
    d->ucDevType = e->ucDevType;
    d->ucOpen = 0;
    d->iItfIndex = 0;
    // With ucUseDefaultChnls set, usMaxChnls of the entry is ignored: type 2 gets 256 whatever the
    // entry says.
    u16 maxCh = e->ucUseDefaultChnls ? GetDefaultMaxChnls(e->ucDevType) : e->usMaxChnls;
    if (e->usItfType == 1) {
        VDL_TRACE(2, 1, "Adding a PCI device %d", e->uiDevId);
        SPciDevInfo *p = (SPciDevInfo *)calloc(1, sizeof(SPciDevInfo));
        if (!p) {
            UT_ErrorLog(2, " GTL_Init : Memory Alloc error");
            return GTL_ERR_NOMEM;
        }
        p->pcDevName = copy_name(e->pcItfName);
        p->usMaxChnls = maxCh;
        d->pvItfData = p;
    } else if (e->usItfType == 0) {
        VDL_TRACE(2, 1, "Adding a CMOE device %d", e->uiDevId);
        SCmoeDevInfo *c = (SCmoeDevInfo *)calloc(1, sizeof(SCmoeDevInfo));
        if (!c) {
            UT_ErrorLog(2, " GTL_Init : Memory Alloc error");
            return GTL_ERR_NOMEM;
        }
        c->uiAckReq = e->ucAckReq;
        std::memcpy(c->aucDevMac, e->aucDevMac, 6);
        std::memcpy(c->aucHostMac, e->aucHostMac, 6);
        c->pcItfName = copy_name(e->pcItfName);
        c->usMaxChnls = maxCh;
        d->pvItfData = c;
    } else {
        // Ends GTL_Init for the whole board, not just for this device, as the caller frees all
        // rows on a nonzero result.
        return GTL_ERR_INVALID_ITF_TYPE;
    }
    d->usMaxChnls = maxCh;
    return 0;
}

// The sorted device list: a copy of each device that an interface serves.
// A device that cannot be added is left out; the result tells.
static i32 list_devices(u32 count)
{
    pstDeviceList = UT_CreateSortedArray(count);
    if (!pstDeviceList) {
        UT_ErrorLog(2, " GTL_Init : Memory Alloc error while creating device list");
        return GTL_ERR_NOMEM;
    }
    i32 result = 0;
    for (u32 i = 0; i < count; i++) {
        SGtlDevice *cp = (SGtlDevice *)malloc(sizeof(SGtlDevice));
        if (!cp) {
            UT_ErrorLog(2, " GTL_Init : Memory Alloc error while adding device");
            result = GTL_ERR_NOMEM;
            continue;
        }
        *cp = pastDevList[i];
        VDL_TRACE(2, 1, "GTL_Init: Adding Device(DevId %u,Itftype %d) to devlist", cp->uiDevId, cp->ucItfType);
        // fill_device left 0 here, which is a valid index, so -1 is needed to tell "no interface
        // found" from "interface 0".
        cp->iItfIndex = -1;
        for (u32 k = 0; k < uiMaxInterfaces_g; k++)
            if (astItfList[k].uiItfType == cp->ucItfType) cp->iItfIndex = (i32)k;
        // Left out without touching the result. A type 1 device, for example, passes fill_device,
        // but astItfList serves type 0 alone, so a later GTL_Open reports that the device does not
        // exist. Listed records therefore have an index that ops_of can use.
        if (cp->iItfIndex < 0) {
            free(cp);
            continue;
        }
        SSortedElement el{cp->uiDevId, (uintptr_t)cp};
        if (UT_AddElement(pstDeviceList, &el) != 0) {
            UT_ErrorLog(2, " GTL_Init : ERROR while adding device");
            free(cp);
            result = GTL_ERR_OP_FAILED;
        }
    }
    return result;
}

// Every interface started with the devices; the last one's result, or the
// first failure (everything let go).
static i32 start_interfaces(PFN_GTL_READ_CB cb, u32 count, i32 result)
{
    for (u32 k = 0; k < uiMaxInterfaces_g; k++) {
        // Zeroed so that an operation the interface does not fill in stays null; GTL_Shutdown
        // tests pfnShutdown for that.
        SGtlItfOps *ops = (SGtlItfOps *)calloc(1, sizeof(SGtlItfOps));
        if (!ops) {
            free_devices();
            return GTL_ERR_NOMEM;
        }
        // The interface is handed pastDevList, not the sorted copies, so iItfIndex is still 0
        // there and later changes to ucOpen do not show.
        i32 r = astItfList[k].pfnInit(cb, ops, pastDevList, count);
        if (r < 0) {
            free(ops);
            UT_ErrorLog(2, "Failed to initialize GTL Adapter");
            free_devices();
            return r;
        }
        // Stored after a successful start, so ops_of never returns a table whose pfnInit reported
        // a negative result.
        astItfList[k].pstOps = ops;
        result = r;
    }
    return result;
}

// Must succeed before any other GTL call. The callback is passed on to the interfaces, and a null
// one is refused before anything is allocated.
i32 GTL_Init(PFN_GTL_READ_CB cb)
{
    VDL_TRACE(2, 1, "GTL_Init: ENTRY");
    uiMaxInterfaces_g = 0;
    while (astItfList[uiMaxInterfaces_g].pfnInit) uiMaxInterfaces_g++;
    VDL_TRACE(2, 1, "GTL_Init: Number of Interfaces = %d", uiMaxInterfaces_g);
    if (bGtlInit) {
        UT_ErrorLog(2, "GTL already initialized");
        return GTL_ERR_ALREADY_INIT;
    }
    if (!cb) {
        UT_ErrorLog(2, " GTL Call back is NULL");
        return GTL_ERR_NULL_POINTER;
    }
    pstDeviceHeader_g = USR_QueryDeviceEnumerate();
    if (!pstDeviceHeader_g) {
        UT_ErrorLog(2, "Error while getting Device Configuration");
        return GTL_ERR_NO_DEVICE_CONFIG;
    }
    u32 count = 0;
    // Counted first because pastDevList is one block: the interfaces get a pointer into it and
    // must not see it move.
    for (SUserDevEntry *e = pstDeviceHeader_g; e; e = e->pstNext) count++;
    pastDevList = (SGtlDevice *)calloc(count, sizeof(SGtlDevice));
    if (!pastDevList) {
        UT_ErrorLog(2, " GTL_Init : Memory Alloc error while creating device list");
        return GTL_ERR_NOMEM;
    }
    // Set ahead of the filling loop, so that free_devices covers the rows done so far if
    // fill_device fails in the middle.
    stGtlConfigData = count;
    u32 i = 0;
    for (SUserDevEntry *e = pstDeviceHeader_g; e; e = e->pstNext, i++) {
        const i32 r = fill_device(&pastDevList[i], e);
        if (r != 0) {
            free_devices();
            return r;
        }
    }
    // list_devices runs first, as an argument, and needs uiMaxInterfaces_g to match types to
    // interfaces.
    const i32 result = start_interfaces(cb, count, list_devices(count));
    if (result == 0) bGtlInit = 1;
    VDL_TRACE(2, 1, "GTL_Init: EXIT");
    return result;
}

// Valid for records from pstDeviceList, where iItfIndex has been resolved, and after the
// interfaces were started.
static SGtlItfOps *ops_of(const SGtlDevice *d)
{
    return astItfList[d->iItfIndex].pstOps;
}

// The record changes after pfnOpen succeeds and not before, so a failed open leaves the device
// closed and free to be tried again.
i32 GTL_Open(u32 devId)
{
    if (!bGtlInit) {
        UT_ErrorLog(2, "GTL_Open : GTL not initialized");
        return GTL_ERR_NOT_INIT;
    }
    SGtlDevice *d = find_dev(devId);
    if (!d) {
        UT_ErrorLog(2, "GTL_Open: Device %d does not exist", devId);
        return GTL_ERR_INVALID_DEVID;
    }
    if (d->ucOpen) {
        UT_ErrorLog(2, "GTL_Open: Device %d is already open", devId);
        return GTL_ERR_ALREADY_OPEN;
    }
    // Starts as null so that the failure path can tell whether the interface had already made a
    // handle.
    void *h = nullptr;
    if (ops_of(d)->pfnOpen(devId, d->pvItfData, &h, d->ucBootReq) != 0) {
        UT_ErrorLog(2, "GTL_Open: Error opening Device %d", devId);
        // A handle made before the failure is the interface's to free.
        if (h) ops_of(d)->pfnClose(h);
        return GTL_ERR_OP_FAILED;
    }
    d->pvHandle = h;
    d->ucOpen = 1;
    VDL_TRACE(2, 1, "GTL_Open: Opened Device %d successfully", devId);
    return 0;
}

i32 GTL_Close(u32 devId)
{
    if (!bGtlInit) {
        UT_ErrorLog(2, "GTL_Close : GTL not initialized");
        return GTL_ERR_NOT_INIT;
    }
    SGtlDevice *d = find_dev(devId);
    if (!d) {
        UT_ErrorLog(2, "GTL_Close: Device %d does not exist", devId);
        return GTL_ERR_INVALID_DEVID;
    }
    if (!d->ucOpen) {
        UT_ErrorLog(2, "GTL_Close: Device %d is already closed", devId);
        return GTL_ERR_NOT_OPEN;
    }
    // On failure the handle and ucOpen are kept, so the device still counts as open and the close
    // can be repeated.
    if (ops_of(d)->pfnClose(d->pvHandle) != 0) {
        UT_ErrorLog(2, "GTL_Close: Error closing Device %d", devId);
        return GTL_ERR_OP_FAILED;
    }
    d->pvHandle = nullptr;
    d->ucOpen = 0;
    VDL_TRACE(2, 1, "GTL_Close: Closed Device %d successfully", devId);
    return 0;
}

i32 GTL_Reset(u32 devId)
{
    if (!bGtlInit) {
        UT_ErrorLog(2, "GTL_Reset : GTL not initialized");
        return GTL_ERR_NOT_INIT;
    }
    SGtlDevice *d = find_dev(devId);
    if (!d) {
        UT_ErrorLog(2, "GTL_Reset: Device %d does not exist", devId);
        return GTL_ERR_INVALID_DEVID;
    }
    // The handle is passed by value and ucOpen is left alone: an open device stays open across a
    // reset.
    if (ops_of(d)->pfnReset(d->pvHandle) != 0) {
        UT_ErrorLog(2, "GTL_Reset: Error resetting Device %d", devId);
        return GTL_ERR_OP_FAILED;
    }
    return 0;
}

i32 GTL_Write(u32 devId, SGtlMsg *msg)
{
    VDL_TRACE(2, 1, "GTL_Write : ENTRY");
    if (!bGtlInit) {
        UT_ErrorLog(2, "GTL_Write : GTL not initialized");
        return GTL_ERR_NOT_INIT;
    }
    if (!msg) {
        UT_ErrorLog(2, " GTL_Write : The message pointer is NULL ");
        return GTL_ERR_NULL_POINTER;
    }
    SGtlDevice *d = find_dev(devId);
    if (!d) {
        UT_ErrorLog(2, "GTL_Write: Device %d does not exist", devId);
        return GTL_ERR_INVALID_DEVID;
    }
    // Checked because pvHandle is meaningful only between a successful open and close.
    if (!d->ucOpen) {
        UT_ErrorLog(2, "GTL_Write: Device %d is not open", devId);
        return GTL_ERR_NOT_OPEN;
    }
    // Whatever nonzero code the interface returns, the caller gets GTL_ERR_OP_FAILED.
    if (ops_of(d)->pfnWrite(d->pvHandle, msg) != 0) {
        UT_ErrorLog(2, "GTL_Write: Error writing to device %d", devId);
        return GTL_ERR_OP_FAILED;
    }
    VDL_TRACE(2, 1, "GTL_Write : EXIT");
    return 0;
}

// Works on closed devices too. The caller supplies the buffer in info->pvItfData, which must be
// big enough for either structure, as the type is known only from the answer.
i32 GTL_QueryInterface(u32 devId, SGtlItfInfo *info)
{
    if (!bGtlInit) {
        UT_ErrorLog(2, "GTL_QueryInterface : GTL not initialized");
        return GTL_ERR_NOT_INIT;
    }
    if (!info || !info->pvItfData) {
        UT_ErrorLog(2, " GTL_QueryInterface : The interface pointer is NULL ");
        return GTL_ERR_NULL_POINTER;
    }
    SGtlDevice *d = find_dev(devId);
    if (!d) {
        UT_ErrorLog(2, "GTL_QueryInterface : Device %d does not exist", devId);
        return GTL_ERR_INVALID_DEVID;
    }
    info->ucItfType = d->ucItfType;
    // A shallow copy: the name pointer inside still refers to GTL's own string, so the caller must
    // not free it or use it after GTL_Shutdown.
    if (d->ucItfType == 0) std::memcpy(info->pvItfData, d->pvItfData, sizeof(SCmoeDevInfo));
    else std::memcpy(info->pvItfData, d->pvItfData, sizeof(SPciDevInfo));
    info->ucBootReq = d->ucBootReq;
    info->ucDevType = d->ucDevType;
    info->usMaxChnls = d->usMaxChnls;
    VDL_TRACE(2, 1, "GTL_QueryInterface : EXIT DevId %d,ItfType %d", devId, d->ucItfType);
    return 0;
}

i32 GTL_Shutdown()
{
    if (!bGtlInit) {
        UT_ErrorLog(2, "GTL_Shutdown : GTL not initialized");
        bGtlInit = 0;
        return GTL_ERR_NOT_INIT;
    }
    for (u32 k = 0; k < uiMaxInterfaces_g; k++) {
        if (!astItfList[k].pstOps) continue;
        if (astItfList[k].pstOps->pfnShutdown) astItfList[k].pstOps->pfnShutdown();
        free(astItfList[k].pstOps);
        astItfList[k].pstOps = nullptr;
    }
    // Devices still open give their handles back.
    if (pstDeviceList) {
        // Runs after the interfaces have been shut down and before free_devices drops the records
        // that hold the handles. Type 0 handles are released with free, so that interface has to
        // allocate them from the same heap.
        for (u32 i = 0; i < pstDeviceList->uiCount; i++) {
            SGtlDevice *d = (SGtlDevice *)pstDeviceList->pastElem[i].uValue;
            if (d->ucOpen && d->ucItfType == 0) free(d->pvHandle);
        }
    }
    free_devices();
    bGtlInit = 0;
    return 0;
}

void printMessage(const SGtlMsg *msg)
{
    // Needs the FIFO flag as well as a buffer, since the dump reads pucFifo alone.
    if (aucSeverity_g[2] > 1 || !msg || !(msg->usTypeFlags & GTL_MSG_FIFO) || !msg->pucFifo) return;
    UT_VxLog(2, 1, "msg_id:%04x, param1:%04x, param2:%04x, param3:%04x\r\n", msg->usTypeFlags,
             msg->usFifoSize, msg->usChnlId, msg->usReserved);
    // Key material of voice encryption stays out of traces.
    if (msg->uiFifoLen >= 6) {
        u16 fc = msp_get16(msg->pucFifo + 4);
        if (fc == 0x8200 || fc == 0x8201) {
            UT_VxLog(2, 1, "\r\n\r\n");
            return;
        }
    }
    // Caps the dump at 30 bytes: a 38-byte command shows its first 30.
    u32 n = msg->uiFifoLen < 30 ? msg->uiFifoLen : 30;
    for (u32 i = 0; i < n; i++) UT_VxLog(2, 1, "%#02x ", msg->pucFifo[i]);
    UT_VxLog(2, 1, "\r\n\r\n");
}
