// TLV records: wire form, copies, lists and the validator table.
#include <gtest/gtest.h>

#include "lldp/tlv.h"
#include "tests/unit/lldp/lldp_env.h"

using lldp_test::Bytes;

namespace {

// Makes a record, flattens it and returns a copy of the wire bytes, so both allocations can be
// freed before the return. An empty result means that flattening failed.
Bytes flat(u8 type, u16 length)
{
    Bytes info(length);
    // The bytes count up from 1 and wrap, so byte 255 of a long TLV is 0; the comparison in the
    // test wraps the same way.
    for (u16 i = 0; i < length; i++) info[i] = static_cast<u8>(i + 1);
    lldp_tlv *t = lldp_tlv_make(type, info.data(), length);
    lldp_flat_tlv *f = flatten_tlv(t);
    Bytes out = f ? Bytes(f->tlv, f->tlv + f->size) : Bytes{};
    destroy_flattened_tlv(&f);
    destroy_tlv(&t);
    return out;
}

} // namespace

TEST(Tlv, HeaderIsTypeAndLengthInNetworkOrder)
{
    // The first byte is type * 2 plus the ninth bit of the length. Type 126 with 511 bytes gives
    // 252 + 1 = FD, and the low eight bits of 511 give FF.
    struct Case {
        u8 type;
        u16 length;
        u8 h0, h1;
    } cases[] = {
        {127, 8, 0xFE, 0x08},   // organizationally specific
        {0, 0, 0x00, 0x00},     // end of LLDPDU
        {1, 6, 0x02, 0x06},
        {8, 12, 0x10, 0x0C},
        {5, 256, 0x0B, 0x00},   // the ninth length bit sits in the first byte
        {126, 511, 0xFD, 0xFF},
    };
    for (const auto &c : cases) {
        const Bytes f = flat(c.type, c.length);
        ASSERT_EQ(f.size(), c.length + 2u) << int(c.type);
        EXPECT_EQ(f[0], c.h0) << int(c.type);
        EXPECT_EQ(f[1], c.h1) << int(c.type);
        for (u16 i = 0; i < c.length; i++) ASSERT_EQ(f[2 + i], u8(i + 1));
    }
}

TEST(Tlv, RecordsBeyondTheFieldsAreNotMade)
{
    // The type has 7 bits and the length 9, so 128 and 512 are the first values that don't fit.
    EXPECT_EQ(lldp_tlv_make(128, nullptr, 0), nullptr);
    EXPECT_EQ(lldp_tlv_make(1, nullptr, 512), nullptr);
    EXPECT_EQ(flatten_tlv(nullptr), nullptr);
}

TEST(Tlv, FlatteningIntoABufferStopsAtItsEnd)
{
    const u8 info[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    lldp_tlv *t = lldp_tlv_make(127, info, sizeof info);
    u8 buf[12];
    std::memset(buf, 0xAA, sizeof buf);
    // Eight bytes of information need 10 with the header. One byte less returns 0 and leaves the
    // buffer untouched; the 0xAA filling shows both that and a write past the tenth byte.
    EXPECT_EQ(lldp_tlv_flatten_into(t, buf, 9), 0u);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(lldp_tlv_flatten_into(t, buf, 10), 10u);
    EXPECT_EQ(buf[10], 0xAA);
    destroy_tlv(&t);
}

TEST(Tlv, CopyOwnsItsBytes)
{
    const u8 info[3] = {7, 8, 9};
    lldp_tlv *src = lldp_tlv_make(4, info, 3);
    lldp_tlv *dst = initialize_tlv();
    ASSERT_EQ(tlvcpy(dst, src), XVALIDTLV);
    // Changing the source after the copy shows that the two records don't share their bytes.
    src->info_string[0] = 0;
    EXPECT_EQ(dst->type, 4);
    EXPECT_EQ(dst->length, 3);
    EXPECT_EQ(dst->info_string[0], 7);
    EXPECT_NE(dst->info_string, src->info_string);

    lldp_tlv *empty = lldp_tlv_make(0, nullptr, 0);
    // The destination still holds three bytes from the first copy. Copying an empty record over it
    // must leave length 0 and a null pointer, not the earlier bytes.
    EXPECT_EQ(tlvcpy(dst, empty), XVALIDTLV);
    EXPECT_EQ(dst->length, 0);
    EXPECT_EQ(dst->info_string, nullptr);

    EXPECT_EQ(tlvcpy(nullptr, src), XINVALIDTLV);
    EXPECT_EQ(tlvcpy(dst, nullptr), XINVALIDTLV);
    destroy_tlv(&src);
    destroy_tlv(&dst);
    destroy_tlv(&empty);
    // destroy_tlv() takes the address of the pointer and sets it to null.
    EXPECT_EQ(src, nullptr);
}

TEST(Tlv, ListKeepsOrderSkipsAbsentRecordsAndEmpties)
{
    lldp_tlv_list *list = nullptr;
    // The list takes over each record: the test keeps no pointer of its own, and
    // destroy_tlv_list() releases them.
    add_tlv(lldp_tlv_make(1, nullptr, 2), &list);
    add_tlv(nullptr, &list);
    add_tlv(lldp_tlv_make(2, nullptr, 2), &list);
    add_tlv(lldp_tlv_make(0, nullptr, 0), &list);
    std::vector<int> types;
    for (lldp_tlv_list *n = list; n; n = n->next) types.push_back(n->tlv->type);
    EXPECT_EQ(types, (std::vector<int>{1, 2, 0}));
    destroy_tlv_list(&list);
    EXPECT_EQ(list, nullptr);
    // Emptying a list that is already empty is allowed.
    destroy_tlv_list(&list);
}

TEST(Tlv, ValidatorsJudgeLengthsByType)
{
    // The table is filled here because lldp_validate() looks up the check for a type in it.
    initializeTLVFunctionValidators();
    // The pairs sit on either side of each limit, such as 8 and 9 or 167 and 168 for type 8. The
    // records are made without information, so the length alone decides. Types 9 and 126 pass at
    // the lengths tried.
    struct Case {
        u8 type;
        u16 length;
        u8 expected;
    } cases[] = {
        {0, 0, XVALIDTLV},       {0, 1, XINVALIDTLV},
        {1, 1, XINVALIDTLV},     {1, 2, XVALIDTLV},     {1, 256, XVALIDTLV},   {1, 257, XINVALIDTLV},
        {2, 1, XINVALIDTLV},     {2, 256, XVALIDTLV},   {2, 257, XINVALIDTLV},
        {3, 1, XINVALIDTLV},     {3, 2, XVALIDTLV},     {3, 3, XINVALIDTLV},
        {4, 0, XVALIDTLV},       {4, 255, XVALIDTLV},   {4, 256, XINVALIDTLV},
        {5, 0, XVALIDTLV},       {6, 255, XVALIDTLV},   {6, 256, XINVALIDTLV},
        {7, 3, XINVALIDTLV},     {7, 4, XVALIDTLV},     {7, 5, XINVALIDTLV},
        {8, 8, XINVALIDTLV},     {8, 9, XVALIDTLV},     {8, 167, XVALIDTLV},   {8, 168, XINVALIDTLV},
        {127, 3, XINVALIDTLV},   {127, 4, XVALIDTLV},   {127, 511, XVALIDTLV},
        {9, 0, XVALIDTLV},       {126, 0, XVALIDTLV},   {126, 511, XVALIDTLV},
    };
    for (const auto &c : cases) {
        lldp_tlv *t = lldp_tlv_make(c.type, nullptr, c.length);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(lldp_validate(t), c.expected) << "type " << int(c.type) << " length " << c.length;
        destroy_tlv(&t);
    }
    // A type without an entry has no function to call, and lldp_validate() accepts it, as the rows
    // for 126 show.
    EXPECT_EQ(tlv_validator(126), nullptr);
    EXPECT_EQ(tlv_validator(127), validate_organizationally_specific_tlv);
}
