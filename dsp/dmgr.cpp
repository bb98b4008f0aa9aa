// Device manager: the registry of open devices, their channel tables and
// supervisor channels, the connection and conference trees, and the
// library's configuration and default settings.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dsp/vdl_priv.h"

// Keeps device records in a fixed array of slots and finds them by id through a sorted array,
// while two trees map connection and conference ids to their records. DMGR_Init has to run first:
// it fills the default tables, lets an optional hook change them, and only then sizes the slot
// array from the configuration. A channel or conference is reachable both from its device's table
// and from a tree, so adding and removing update the two together. The default tables are static
// and handed out by pointer or reference, so a change made through one getter is seen by every
// later reader.
static SVdlConfig stVDLConfig_g;
static void (*pfnUsrQueryVdlDefaultsEnumerate)(SVdlConfig *) = nullptr;
static SDeviceConfig astDeviceConfig_g[3];
static SVoipParams stVoipDefaultParams_g;

const SVdlConfig &vdl_config() { return stVDLConfig_g; }
// DMGR_Init calls the hook, so it has to be set before that. Passing null turns it off.
void vdl_set_defaults_hook(void (*fn)(SVdlConfig *pstCfg)) { pfnUsrQueryVdlDefaultsEnumerate = fn; }
const SVoipParams &voip_defaults() { return stVoipDefaultParams_g; }
static SFoipParams stFoipDefaultParams_g;
static u8 astCountryInfoList_g[2][COUNTRY_RECORD_SIZE];
static u8 stConfParams_g[44];

// Slots stay at one address from DMGR_Init to DMGR_Close, which lets the sorted array and each
// supervisor channel hold plain pointers into this block.
static SDevice *pastDevices_g;
// One flag per slot of pastDevices_g, and the only mark of whether a slot is in use; a released
// record keeps its old contents.
static u8 *pabIsDevNodeAllocated_g;
static SSortedArray *pstDeviceArr_g;
// Created with a count of 1 and held while a slot flag is set or cleared.
static SSem *pstSemDevArr_g;
static SAvlTree *pstConnTree_g;
static SAvlTree *pstConfTree_g;

// ------------------------------------------------------------ defaults
namespace {

// A row's position in its table is the codec index that DMGR_SetVDLDeviceConfig fills, so rows
// cannot be reordered and unsupported ones still hold their place. The row {6, 1, 2, 30, 30, 60,
// 60} has code 6, is supported and has two ranges, one of just 30 and one of just 60.
struct CodecRow {
    u16 code;
    u8 supported;
    u8 ranges;   // 0, 1 or 2
    u8 lo1, hi1, lo2, hi2;
};

// {code, supported, ranges, smallest, largest, smallest2, largest2}
const CodecRow kCodecs[3][32] = {
    {
        {4, 1, 1, 20, 30}, {0, 1, 0}, {9, 1, 1, 20, 30}, {19, 0, 0}, {6, 1, 2, 30, 30, 60, 60},
        {1, 1, 0}, {2, 1, 0}, {12, 1, 1, 20, 30}, {5, 1, 1, 20, 30}, {3, 1, 0},
        {13, 1, 1, 20, 30}, {14, 1, 1, 20, 30}, {15, 1, 1, 20, 30}, {16, 1, 1, 20, 30},
        {17, 1, 1, 20, 30}, {7, 1, 1, 5, 30}, {20, 0, 0}, {21, 1, 0}, {8, 1, 1, 10, 80},
        {22, 0, 0}, {23, 0, 0}, {24, 0, 0}, {25, 1, 0}, {26, 1, 0}, {27, 0, 0}, {28, 1, 0},
        {30, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    },
    {
        {4, 1, 1, 5, 30}, {0, 1, 0}, {9, 1, 1, 5, 30}, {19, 1, 1, 20, 30}, {6, 1, 2, 30, 30, 60, 60},
        {1, 1, 0}, {2, 1, 0}, {12, 1, 1, 5, 30}, {5, 1, 1, 5, 30}, {3, 1, 0},
        {13, 1, 1, 5, 30}, {14, 1, 1, 5, 30}, {15, 1, 1, 5, 30}, {16, 1, 1, 5, 30},
        {17, 1, 1, 5, 30}, {7, 1, 1, 5, 30}, {20, 1, 1, 20, 30}, {21, 1, 0}, {8, 1, 1, 10, 30},
        {22, 1, 1, 20, 30}, {23, 1, 1, 20, 30}, {24, 1, 1, 20, 30}, {0, 0, 0}, {0, 0, 0},
        {26, 1, 1, 10, 30}, {27, 1, 0}, {0, 0, 0}, {11, 1, 0}, {25, 1, 0}, {28, 1, 0}, {29, 1, 0},
        {30, 1, 0},
    },
    {
        {4, 1, 1, 5, 30}, {0, 1, 0}, {9, 1, 1, 5, 30}, {19, 1, 1, 20, 30}, {6, 1, 2, 30, 30, 60, 60},
        {1, 1, 0}, {2, 1, 0}, {12, 1, 1, 5, 30}, {5, 1, 1, 5, 30}, {3, 1, 0},
        {13, 1, 1, 5, 30}, {14, 1, 1, 5, 30}, {15, 1, 1, 5, 30}, {16, 1, 1, 5, 30},
        {17, 1, 1, 5, 30}, {7, 1, 1, 5, 30}, {20, 1, 1, 20, 30}, {21, 1, 0}, {8, 1, 1, 10, 30},
        {22, 1, 1, 20, 30}, {23, 1, 1, 20, 30}, {24, 1, 1, 20, 30}, {25, 1, 0}, {26, 1, 0},
        {27, 1, 1, 10, 30}, {28, 1, 0}, {30, 1, 0}, {11, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
        {0, 0, 0},
    },
};

// The first n entries of each array are in use and the rest are zero. DMGR_SetVDLDeviceConfig
// copies all four regardless, so the arrays must match the size of those in SDeviceConfig.
struct AreaRow {
    u32 n;
    u32 base[4];
    u32 size[4];
};
const AreaRow kAreas[3] = {
    {3, {0, 0x09000000, 0x08000000, 0}, {0x01000000, 0x2000, 0x100000, 0}},
    {4, {0, 0x09000000, 0x08000000, 0x00A00000}, {0x01000000, 0x22000, 0x180000, 0x20000}},
    {3, {0, 0x09000000, 0x08000000, 0}, {0x01000000, 0x2000, 0x100000, 0}},
};

// Six 16-bit values which put_tone writes in this order, twelve bytes for each step.
struct Step {
    u16 f1, l1, f2, l2, on, off;
};

// Builds one entry in place: two caller-given bytes at 13 and 14, the step count at 15 and the
// steps from 16 on. Three steps, the longest list used here, end at byte 52, so TONE_ENTRY_SIZE
// must be at least that. The entry is cleared first, so writing an id again replaces it
// completely.
void put_tone(u8 *country, u32 id, u8 b13, u8 b14, std::initializer_list<Step> steps)
{
    u8 *e = country + id * TONE_ENTRY_SIZE;
    std::memset(e, 0, TONE_ENTRY_SIZE);
    e[13] = b13;
    e[14] = b14;
    e[15] = (u8)steps.size();
    u8 *p = e + 16;
    for (const Step &s : steps) {
        const u16 w[6] = {s.f1, s.l1, s.f2, s.l2, s.on, s.off};
        for (u16 v : w) {
            msp_put16(p, v);
            p += 2;
        }
    }
}

void fill_countries()
{
    std::memset(astCountryInfoList_g, 0, sizeof astCountryInfoList_g);
    u8 *c0 = astCountryInfoList_g[0];
    const u16 L = 232;
    // Every id first gets the same plain 440 entry. The calls below overwrite chosen ids, so this
    // loop has to come before them.
    for (u32 id = 0; id < NUM_TONES; id++) put_tone(c0, id, 0, 255, {{440, L, 0, 0, 1000, 0}});
    put_tone(c0, 1, 0, 255, {{480, L, 620, L, 500, 500}});
    put_tone(c0, 2, 0, 255, {{480, L, 620, L, 250, 250}});
    put_tone(c0, 3, 0, 255, {{620, L, 0, 0, 200, 200}, {620, L, 0, 0, 200, 200}, {620, L, 0, 0, 200, 700}});
    put_tone(c0, 5, 0, 255, {{440, L, 480, L, 1000, 3000}});
    put_tone(c0, 6, 0, 0, {{950, L, 0, 0, 1000, 0}});
    put_tone(c0, 11, 0, 255, {{350, L, 440, L, 1000, 0}});
    for (u32 id = 38; id <= 48; id++) put_tone(c0, id, 1, 0, {{440, 212, 0, 0, 300, 300}});
    // The row and column frequencies of the standard telephone keypad (DTMF).
    const u16 lo[4] = {697, 770, 852, 941}, hi[4] = {1209, 1336, 1477, 1633};
    // The id runs along a row of three columns before moving to the next, filling 49 to 60. Id 53,
    // for example, is 770 with 1336, the key 5.
    u32 id = 49;
    for (u16 l : lo)
        for (int h = 0; h < 3; h++) put_tone(c0, id++, 0, 255, {{l, 220, hi[h], 200, 100, 0}});
    for (id = 61; id <= 64; id++)
        put_tone(c0, id, 0, 255, {{950, L, 0, 0, 330, 0}, {1400, L, 0, 0, 330, 0}, {1800, L, 0, 0, 330, 1000}});
    // The same twelve pairs again as ids 65 to 76, with bytes 13 and 14 set differently. The loop
    // after them continues the count, giving the fourth column ids 77 to 80, so the order of the
    // two loops fixes the numbering.
    id = 65;
    for (u16 l : lo)
        for (int h = 0; h < 3; h++) put_tone(c0, id++, 1, 0, {{l, 220, hi[h], 200, 100, 0}});
    for (u16 l : lo) put_tone(c0, id++, 1, 0, {{l, 220, hi[3], 200, 100, 0}});
    put_tone(c0, 81, 0, 0, {{941, 100, 1336, 100, 100, 0}});

    u8 *c1 = astCountryInfoList_g[1];
    // Only ids 0 to 9 are taken from the first country; later ids stay zero from the memset. The
    // copy must precede the three calls below, which replace ids 1, 2 and 9.
    std::memcpy(c1, c0, 10 * TONE_ENTRY_SIZE);
    put_tone(c1, 1, 0, 255, {{480, 100, 620, 100, 250, 250}});
    put_tone(c1, 2, 0, 1, {{440, 100, 0, 0, 1500, 8000}, {440, 100, 0, 0, 500, 8000}});
    put_tone(c1, 9, 1, 0, {{440, 212, 0, 0, 300, 300}});
    // Both countries carry the same caller-id blocks (zero in this plan).
}

// Lays out the 44-byte block by hand: a byte at 0, twelve words from 4 to 27, then a second group
// from 28 whose last word ends exactly at byte 44. Adding a word to either list would overrun what
// follows it.
void fill_conf()
{
    std::memset(stConfParams_g, 0, sizeof stConfParams_g);
    stConfParams_g[0] = 1;
    const i16 dts[12] = {0, 60, -440, -320, 1000, 2, 0, 2, 100, 2, 200, 0};
    // The cast keeps the two's complement bits of a negative value, so -440 is stored as 0xFE48.
    for (int i = 0; i < 12; i++) msp_put16(stConfParams_g + 4 + 2 * i, (u16)dts[i]);
    u8 *g = stConfParams_g + 28;
    msp_put16(g, 0);
    g[2] = 2;
    g[3] = 2;
    const i16 w[6] = {176, 176, 80, -80, 80, -80};
    for (int i = 0; i < 6; i++) msp_put16(g + 4 + 2 * i, (u16)w[i]);
}

// An IPv4 header without options: the length of 5 counts 32-bit words, which makes 20 bytes, and
// protocol 17 is UDP.
void default_iphdr(SIpHdrParams *h)
{
    *h = SIpHdrParams{};
    h->ucOptFlag = 1;
    h->ucVersion = 4;
    h->ucHdrLen = 5;
    h->usFlagsFrag = 64;
    h->ucProto = 17;
    h->ucTtl = 128;
}

const u8 kFaxOpt[9] = {0, 0, 0, 3, 0, 0, 1, 0, 0};

} // namespace

void DMGR_SetVoIPDefaults(SVoipParams *p)
{
    // Null is accepted and ignored, so nothing tells the caller that no defaults were written.
    if (!p) return;
    *p = SVoipParams{};
    p->stVopena.uRtpHeaderV = 2;
    p->stVopena.uSSRC = 0x12345678;
    const u16 jb[6] = {0, 200, 0, 10000, 0, 500};
    std::memcpy(p->ausJbOpt, jb, sizeof jb);
    const u8 dtmf[6] = {1, 1, 0, 0, 1, 0};
    std::memcpy(p->aucDtmfOpt, dtmf, 6);
    const u8 ec[11] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7};
    std::memcpy(p->aucEcOpt, ec, 11);
    p->aucVceOpt[0] = 20;
    for (int i = 1; i <= 4; i++) p->aucVceOpt[i] = 1;
    p->aucVceOpt[7] = 1;
    p->aucVceOpt[9] = 1;
    p->aucVceOpt[10] = 1;
    p->aucVceOpt[11] = 7;
    msp_put16(p->aucVceOpt + 20, 4);
    // The first byte of every entry starts as 255, and the pairs below then replace it at the
    // listed indexes. The pair {5, 96} puts 96 in entry 5, while an index not listed, such as 3,
    // keeps 255.
    for (auto &e : p->aucPlType) e[0] = 255;
    const u8 pt[][2] = {{0, 0}, {1, 19}, {2, 2}, {4, 4}, {5, 96}, {6, 97}, {8, 8}, {9, 98},
                        {15, 15}, {18, 18}, {22, 13}, {25, 100}, {27, 3}};
    for (const auto &r : pt) p->aucPlType[r[0]][0] = r[1];
    const u8 tc[8] = {0, 0, 0, 1, 0, 1, 1, 1};
    std::memcpy(p->aucToneCtrl, tc, 8);
    const u8 tr[3] = {1, 0, 1};
    std::memcpy(p->aucToneRelay, tr, 3);
    default_iphdr(&p->stIpHdr);
    std::memcpy(p->aucFaxOpt, kFaxOpt, 9);
    p->ucFaxLvl = 10;
    p->ucAutoT38 = 0;
    p->usAutoT38Mask = 3;
}

void DMGR_SetFoIPDefaults(SFoipParams *p)
{
    if (!p) return;
    *p = SFoipParams{};
    // The voice options come from a freshly built local record, not the shared one, so changes
    // made to the shared VoIP defaults do not leak in. Two of the copied bytes are then cleared
    // for fax.
    SVoipParams v;
    DMGR_SetVoIPDefaults(&v);
    std::memcpy(p->aucVceOpt, v.aucVceOpt, 24);
    p->aucVceOpt[1] = 0;
    p->aucVceOpt[9] = 0;
    std::memcpy(p->aucFaxOpt, kFaxOpt, 9);
    default_iphdr(&p->stIpHdr);
    p->ucFaxLvl = 10;
}

// The configuration receives pointers to the static tables, not copies. DMGR_GetChnlDefaults and
// the other getters return those tables directly, so a hook must write through the pointers for
// them to see its values; replacing a pointer changes only the configuration.
void DMGR_SetVDLDefaults(SVdlConfig *cfg)
{
    cfg->uiRespTimeout = 30;
    cfg->uiMaxDevices = 20;
    cfg->uiNumCountries = 2;
    cfg->pvCountryInfo = astCountryInfoList_g;
    cfg->pvConfParams = stConfParams_g;
    cfg->pvVoipDefaults = &stVoipDefaultParams_g;
    cfg->pvFoipDefaults = &stFoipDefaultParams_g;
    DMGR_SetVoIPDefaults(&stVoipDefaultParams_g);
    DMGR_SetFoIPDefaults(&stFoipDefaultParams_g);
    fill_countries();
    fill_conf();
}

void DMGR_SetVDLDeviceConfig(SDeviceConfig *cfg)
{
    for (int t = 0; t < 3; t++) {
        SDeviceConfig &d = cfg[t];
        d = SDeviceConfig{};
        for (int c = 0; c < 32; c++) {
            const CodecRow &r = kCodecs[t][c];
            d.astCodec[c].ucSupported = r.supported;
            d.astCodec[c].usMspCode = r.code;
            d.astCodec[c].ucRanges = r.ranges;
            // The order turns round here: the tables list the smallest value first, while aucRange
            // holds the largest first. A row with 20, 30 becomes {30, 20}.
            d.astCodec[c].aucRange[0][0] = r.hi1;
            d.astCodec[c].aucRange[0][1] = r.lo1;
            d.astCodec[c].aucRange[1][0] = r.hi2;
            d.astCodec[c].aucRange[1][1] = r.lo2;
        }
        d.uiNumAreas = kAreas[t].n;
        std::memcpy(d.auiBase, kAreas[t].base, sizeof d.auiBase);
        std::memcpy(d.auiSize, kAreas[t].size, sizeof d.auiSize);
    }
}

// ------------------------------------------------------------ registry
i32 DMGR_Init()
{
    pstConnTree_g = UT_CreateAVLTree();
    pstConfTree_g = UT_CreateAVLTree();
    pstSemDevArr_g = UT_SemInit(1);
    if (!pstConnTree_g || !pstConfTree_g || !pstSemDevArr_g) return VDL_ERR_DMGR_INIT;
    DMGR_SetVDLDefaults(&stVDLConfig_g);
    // Runs after the defaults are in place, so the hook need only change what it wants, and before
    // uiMaxDevices is read for the allocations below.
    if (pfnUsrQueryVdlDefaultsEnumerate) pfnUsrQueryVdlDefaultsEnumerate(&stVDLConfig_g);
    DMGR_SetVDLDeviceConfig(astDeviceConfig_g);
    u32 n = stVDLConfig_g.uiMaxDevices;
    // At least one element is requested, since calloc may return null for a size of zero and that
    // would be taken for lack of memory. With a limit of zero, DMGR_AddDevice still finds no slot.
    pabIsDevNodeAllocated_g = (u8 *)calloc(n ? n : 1, 1);
    pastDevices_g = (SDevice *)calloc(n ? n : 1, sizeof(SDevice));
    if (!pabIsDevNodeAllocated_g || !pastDevices_g) return VDL_ERR_NOMEM;
    pstDeviceArr_g = UT_CreateSortedArray(n);
    if (!pstDeviceArr_g) return VDL_ERR_DMGR_INIT;
    return 0;
}

// The pointers are cleared as well as freed because other methods test them: without pastDevices_g
// no device is added or walked, and without pstDeviceArr_g every lookup by id returns null.
void DMGR_Close()
{
    free(pastDevices_g);
    pastDevices_g = nullptr;
    free(pabIsDevNodeAllocated_g);
    pabIsDevNodeAllocated_g = nullptr;
    UT_DeleteSortedArray(pstDeviceArr_g);
    pstDeviceArr_g = nullptr;
    UT_DeleteAVLTree(pstConnTree_g);
    pstConnTree_g = nullptr;
    UT_DeleteAVLTree(pstConfTree_g);
    pstConfTree_g = nullptr;
    UT_SemDestroy(pstSemDevArr_g);
    pstSemDevArr_g = nullptr;
}

i32 DMGR_AddDevice(const SDevice *rec)
{
    if (!pastDevices_g) return VDL_ERR_NOMEM;
    UT_SemWait(pstSemDevArr_g, -2);
    SDevice *slot = nullptr;
    for (u32 i = 0; i < stVDLConfig_g.uiMaxDevices; i++) {
        if (pabIsDevNodeAllocated_g[i]) {
            if (pastDevices_g[i].uiDevId == rec->uiDevId) {
                UT_SemPost(pstSemDevArr_g);
                return VDL_ERR_DEVICE_EXISTS;
            }
            continue;
        }
        slot = &pastDevices_g[i];
        *slot = *rec;
        pabIsDevNodeAllocated_g[i] = 1;
        // Remembered so that a release can go from the record back to its flag.
        slot->uiSlot = i;
        // The struct copy brought over the caller's own pointer, so the supervisor channel has to
        // be turned to the stored record.
        slot->stSupvChnl.pstDevice = slot;
        break;
    }
    UT_SemPost(pstSemDevArr_g);
    // Reached with no slot when all of them are taken, which is reported with the same code as a
    // failed allocation.
    if (!slot) return VDL_ERR_NOMEM;
    SSortedElement e{slot->uiDevId, (uintptr_t)slot};
    UT_AddElement(pstDeviceArr_g, &e);
    return 0;
}

i32 DMGR_RemoveDevice(u32 devId)
{
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "DMGR_RemoveDevice: Dev does not exist");
        return -1;
    }
    UT_SemWait(pstSemDevArr_g, -2);
    pabIsDevNodeAllocated_g[d->uiSlot] = 0;
    UT_SemPost(pstSemDevArr_g);
    return UT_RemElement(pstDeviceArr_g, &devId);
}

// Hides the device from lookup by id but leaves its slot taken, so the record stays valid for code
// still holding it and DMGR_GetNextDevice still returns it. DMGR_FreeSlot is the other half.
i32 DMGR_UnlistDevice(u32 devId)
{
    return UT_RemElement(pstDeviceArr_g, &devId);
}

// Takes the record instead of an id, because a device already unlisted can no longer be found by
// its id. The pointer must not be used afterwards, as the next added device may take the slot.
void DMGR_FreeSlot(SDevice *dev)
{
    UT_SemWait(pstSemDevArr_g, -2);
    pabIsDevNodeAllocated_g[dev->uiSlot] = 0;
    UT_SemPost(pstSemDevArr_g);
}

SDevice *DMGR_GetDevice(u32 devId)
{
    if (!pstDeviceArr_g) return nullptr;
    SSortedElement *e = UT_SearchElement(devId, pstDeviceArr_g);
    return e ? (SDevice *)e->uValue : nullptr;
}

SDevice *DMGR_GetNextDevice(u32 *cursor)
{
    if (!pastDevices_g || !cursor) return nullptr;
    // The search includes the slot the cursor names, so a call with an unchanged cursor returns
    // the same device again; callers add one to move on. 0xFFFFFFFF starts at slot 0.
    u32 start = *cursor == 0xFFFFFFFFu ? 0 : *cursor;
    for (u32 i = start; i < stVDLConfig_g.uiMaxDevices; i++) {
        if (pabIsDevNodeAllocated_g[i]) {
            *cursor = i;
            return &pastDevices_g[i];
        }
    }
    return nullptr;
}

SChnl *DMGR_GetChannel(u32 devId, u16 chnlId)
{
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) return nullptr;
    // 0xFFFF names the supervisor channel, which is part of the device record and not in the
    // table. For other ids within range, null means that the entry is empty.
    if (chnlId == 0xFFFF) return &d->stSupvChnl;
    if (chnlId < d->usMaxChnls && d->papstChnls) return d->papstChnls[chnlId];
    return nullptr;
}

SChnl *DMGR_GetConnection(u32 connId)
{
    // Ids above 0x7FFFFFFF become negative keys. Adding and removing use the same cast, so they
    // still match.
    return (SChnl *)UT_SearchInAVLTree(pstConnTree_g, (i32)connId);
}

SChnl *DMGR_AddChnl(SDevice *dev, u16 chnlId, u32 connId)
{
    if (!dev) return nullptr;
    if (chnlId >= dev->usMaxChnls || !dev->papstChnls) {
        UT_ErrorLog(0, "DMGR_AddChnl: Could not add, Invalid channel id");
        return nullptr;
    }
    // Zeroed memory, of which only uiConnId is filled in here. The caller has to set the rest,
    // pstDevice included, before the channel is used by code that follows that pointer.
    SChnl *c = (SChnl *)calloc(1, sizeof(SChnl));
    if (!c) {
        UT_ErrorLog(0, "DMGR_AddChnl: Insufficient memory ");
        return nullptr;
    }
    if (dev->papstChnls[chnlId]) {
        UT_ErrorLog(0, "Channel %u already exists on dev. %u", chnlId, dev->uiDevId);
        free(c);
        return nullptr;
    }
    dev->papstChnls[chnlId] = c;
    c->uiConnId = connId;
    if (UT_AddToAVLTree(pstConnTree_g, (i32)connId, c) != 0) {
        // The table entry was already made, so it is taken back before the record is freed;
        // otherwise DMGR_GetChannel would return freed memory.
        dev->papstChnls[chnlId] = nullptr;
        free(c);
        UT_ErrorLog(0, "Could not add channel, Invalid ConnId");
        return nullptr;
    }
    return c;
}

void DMGR_RemoveChnl(SDevice *dev, u16 chnlId)
{
    if (!dev || chnlId >= dev->usMaxChnls || !dev->papstChnls || !dev->papstChnls[chnlId]) return;
    SChnl *c = dev->papstChnls[chnlId];
    // The tree entry goes first because its key is read from the record that is about to be freed.
    UT_RemFromAVLTree(pstConnTree_g, (i32)c->uiConnId);
    free(c);
    dev->papstChnls[chnlId] = nullptr;
}

i32 DMGR_MoveChnl(SDevice *dev, u16 from, u16 to)
{
    if (!dev) return -1;
    if (from >= dev->usMaxChnls || to >= dev->usMaxChnls || !dev->papstChnls) {
        UT_ErrorLog(0, "DMGR_MoveChnl: Could not move, Invalid channel id");
        return -1;
    }
    // Comes before the test for an existing channel, so moving an empty entry onto itself
    // succeeds.
    if (from == to) return 0;
    if (!dev->papstChnls[from]) {
        UT_ErrorLog(0, "Channel %u does not exist on dev. %u", from, dev->uiDevId);
        return -1;
    }
    if (dev->papstChnls[to]) {
        UT_ErrorLog(0, "Channel %u  already exists on dev. %u", to, dev->uiDevId);
        return -1;
    }
    // Only the table changes. The record keeps its address and connection id, so the connection
    // tree needs no update and pointers to the channel stay valid.
    dev->papstChnls[to] = dev->papstChnls[from];
    dev->papstChnls[from] = nullptr;
    return 0;
}

SConf *DMGR_GetConfById(u32 confId)
{
    return (SConf *)UT_SearchInAVLTree(pstConfTree_g, (i32)confId);
}

SConf *DMGR_GetConfByNo(u32 devId, u16 no)
{
    // A device has 64 conference entries, numbered 0 to 63, held inside its record, so no table
    // pointer needs testing as it does for channels.
    if (no > 63) return nullptr;
    SDevice *d = DMGR_GetDevice(devId);
    return d ? d->apstConf[no] : nullptr;
}

SConf *DMGR_AddConf(SDevice *dev, u16 no, u32 confId)
{
    if (!dev) return nullptr;
    if (no > 63) {
        UT_ErrorLog(0, "DMGR_AddConf: Could not add, Invalid conference id");
        return nullptr;
    }
    SConf *c = (SConf *)calloc(1, sizeof(SConf));
    if (!c) {
        UT_ErrorLog(0, "DMGR_AddConf: Insufficient memory ");
        return nullptr;
    }
    if (dev->apstConf[no]) {
        UT_ErrorLog(0, "Conference %u already exists on dev. %u", no, dev->uiDevId);
        free(c);
        return nullptr;
    }
    // Entered in the device's table first and then in the tree, as for channels, with the table
    // entry undone if the tree refuses the id.
    dev->apstConf[no] = c;
    c->uiConfId = confId;
    if (UT_AddToAVLTree(pstConfTree_g, (i32)confId, c) != 0) {
        dev->apstConf[no] = nullptr;
        free(c);
        UT_ErrorLog(0, "Could not add conference, Invalid ConfId");
        return nullptr;
    }
    return c;
}

void DMGR_RemoveConf(SDevice *dev, u16 no)
{
    if (!dev || no > 63 || !dev->apstConf[no]) return;
    // The conference id is still needed as the tree key, so the record is freed only after this.
    UT_RemFromAVLTree(pstConfTree_g, (i32)dev->apstConf[no]->uiConfId);
    free(dev->apstConf[no]);
    dev->apstConf[no] = nullptr;
}

void *DMGR_GetChnlDefaults(u16 type)
{
    // The result points to the shared defaults, so writing to it changes what later callers get.
    // Types other than 2 and 7 have none and give null.
    if (type == 2) return &stVoipDefaultParams_g;
    if (type == 7) return &stFoipDefaultParams_g;
    return nullptr;
}

u8 *DMGR_GetCountryDefaults(u8 idx)
{
    return idx < 2 ? astCountryInfoList_g[idx] : nullptr;
}

u8 *DMGR_GetConfDefaults() { return stConfParams_g; }

SDeviceConfig *DMGR_GetVDLDeviceConfig(u8 type)
{
    // Types 0 to 2 match the rows of the codec and area tables. The entries are filled by
    // DMGR_Init and are all zero before it.
    return type < 3 ? &astDeviceConfig_g[type] : nullptr;
}
