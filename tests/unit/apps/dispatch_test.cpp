// Receipt and dispatch of call-server orders: slot mapping, what reaches a
// handler before and after the call-id set, during a download, and what is
// not an order at all.
#include "tests/unit/control/fixture.h"
#include "control/callidstate.h"

#include "control/regstate.h"
#include "channel/channel.h"
#include "console/console.h"
#include "mail/mail.h"
#include "prompts/prompts.h"
#include "web/web.h"

#include <fcntl.h>

#include <filesystem>
#include <unistd.h>

namespace {

// Matches none of the ids that Registered() writes, so an answer to it shows that this value is
// mapped to a slot without a table match.
const std::vector<u8> kAnySlot0 = {0xAA, 0xBB, 0xCC, 0xDD};
// The last byte is 0x40 + 3, the id Registered() gives to index 3. The two must change together.
const std::vector<u8> kSlot3 = {0x10, 0x20, 0x30, 0x43};

// Each test fills the call-id table, posts an order, runs Tick() and reads the answers. A message
// starts with the four call-id bytes and has a 9-byte header, so index 9 is the first byte after
// it.
class Dispatch : public BoardFixture {
protected:
    void Registered()
    {
        for (u32 i = 0; i < 8; i++) {
            // The ids go straight into the table without an order, and callid_set stays as it was.
            // Copying bytes keeps them in message order on any host: index 3 holds 10 20 30 43.
            const u8 id[4] = {0x10, 0x20, 0x30, static_cast<u8>(0x40 + i)};
            memcpy(&callid_state().call_id[i], id, 4);
        }
    }
    // Sends the existence order for user message 7 and returns the answer
    // event(s) it produced.
    std::vector<std::vector<u8>> AskExistence(const std::vector<u8> &callid)
    {
        // Type 1, then the message number with its high byte first: 0, 7 is 7.
        PostOrder(callid, 0x22, {1, 0, 7});
        Tick();
        return SentMessages();
    }
};

TEST_F(Dispatch, CallIdSelectsTheSlot)
{
    Registered();
    auto sent = AskExistence(kSlot3);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::vector<u8>(sent[0].begin(), sent[0].begin() + 4), kSlot3);
    EXPECT_EQ(sent[0][KLP_CODE], 0x22);
    EXPECT_EQ(sent[0][9], 0x10) << "type 1 x 16, not found";
}

TEST_F(Dispatch, UnknownCallIdIsDropped)
{
    Registered();
    EXPECT_TRUE(AskExistence({9, 9, 9, 9}).empty());
}

TEST_F(Dispatch, AnySlotCallIdGoesToSlot0EvenWhenASlotHoldsIt)
{
    Registered();
    // The same id now sits in slot 3, so a plain table search would answer with AA BB CC DD. The
    // answer must carry slot 0's 10 20 30 40 instead.
    memcpy(&callid_state().call_id[3], kAnySlot0.data(), 4);
    auto sent = AskExistence(kAnySlot0);
    ASSERT_EQ(sent.size(), 1u);
    u32 slot0 = callid_state().call_id[0];
    EXPECT_EQ(memcmp(sent[0].data(), &slot0, 4), 0);
}

TEST_F(Dispatch, BeforeTheCallIdSetOnlyRegistrationOrdersRun)
{
    // Every call id is still 0: an order from "whoever sends first" with
    // call id 0 must not delete messages.
    mkdir((root + "/mnt/nand1").c_str(), 0755);
    // mkdir makes one level at a time, so the parent has to come first.
    mkdir((root + "/mnt/nand1/msg").c_str(), 0755);
    const std::string msg = root + "/mnt/nand1/msg/5.usr";
    close(open(msg.c_str(), O_CREAT | O_WRONLY, 0644));
    // Call id 0 equals every entry of the unset table, so the id comparison alone would let this
    // order through.
    PostOrder({0, 0, 0, 0}, 0x24, {});
    Tick();
    EXPECT_EQ(access(msg.c_str(), F_OK), 0);

    // Polls are served.
    PostOrder({0, 0, 0, 0}, 0x1D, {});
    Tick();
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][KLP_CODE], 0x1D);

    // Once registered, the same order runs.
    Registered();
    PostOrder({0x10, 0x20, 0x30, 0x40}, 0x24, {});
    Tick();
    // The file is gone only now, which proves that the order does delete it and that the earlier
    // check was not passing for another reason.
    EXPECT_NE(access(msg.c_str(), F_OK), 0);
}

TEST_F(Dispatch, EndOfRegistrationRunsItsStepsInOrder)
{
    Registered();
    // Registered() fills in the ids only, so the flag is set by hand.
    reg_state().callid_set = 1;
    PostOrder({0x10, 0x20, 0x30, 0x42}, 0x21, {0, 0});
    Tick();
    auto sent = SentMessages();
    // Six greeting bitmaps (types 1 to 6), then the memory state, on slot 2.
    ASSERT_EQ(sent.size(), 7u);
    for (int t = 0; t < 6; t++) {
        EXPECT_EQ(sent[t][KLP_CODE], 0x21);
        // After the header come the type byte and 32 more bytes, room for 256 bits.
        EXPECT_EQ(sent[t].size(), 9u + 33u);
        EXPECT_EQ(sent[t][9], t + 1);
        // The last call-id byte is 0x40 + 2: the answers go out under the slot that the order
        // addressed.
        EXPECT_EQ(sent[t][3], 0x42);
    }
    EXPECT_EQ(sent[6][KLP_CODE], 0x28);
    EXPECT_EQ(reg_state().cadence_set, 1);
}

TEST_F(Dispatch, OnlyCallServerOrdersFromTheReceivePathAreTaken)
{
    Registered();
    // A complete existence order, its length 0, 3 covering the three bytes 1, 0, 7. Since these
    // bytes are valid, only the sender, code or sub-code of the envelope can cause a refusal
    // below.
    const std::vector<u8> m = {0x10, 0x20, 0x30, 0x40, 0, 2, 0x22, 0, 3, 1, 0, 7};
    struct {
        u8 sender, code;
        u32 sub;
    } others[] = {{PROT_RX, GenEvt, 14}, {PROT_RX, MPPPReq, 2}, {PROT_TX, MPPPCmd, 2},
                  {PROT_RX, MPPPCmd, 7}};
    for (const auto &o : others) {
        ASSERT_EQ(ptMsgQSendType3Msg(post, o.sender, o.code, o.sub, nullptr, 0, m.data(),
                                     static_cast<u32>(m.size())),
                  0);
        Tick();
        EXPECT_TRUE(SentMessages().empty()) << int(o.sender) << "/" << int(o.code) << "/" << o.sub;
    }
    // The multicast form of an order is one.
    ASSERT_EQ(ptMsgQSendType3Msg(post, PROT_RX, MPPPCmd, 4, nullptr, 0, m.data(),
                                 static_cast<u32>(m.size())),
              0);
    Tick();
    EXPECT_EQ(SentMessages().size(), 1u);
}

TEST_F(Dispatch, ElementLengthBeyondTheDatagramIsCut)
{
    Registered();
    // Channel-state order claiming 600 element bytes but carrying 2.
    const std::vector<u8> m = {0x10, 0x20, 0x30, 0x40, 0, 2, 0x02, 0x02, 0x58, 1, 1};
    // The length bytes 0x02, 0x58 give 600, while the message ends after two element bytes. The
    // order is still answered, so an overlong length shortens the elements and does not drop the
    // order.
    ASSERT_EQ(ptMsgQSendType3Msg(post, PROT_RX, MPPPCmd, 2, nullptr, 0, m.data(),
                                 static_cast<u32>(m.size())),
              0);
    Tick();
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 9u + 8u);
}

TEST_F(Dispatch, CodesWithoutHandlerDoNothing)
{
    Registered();
    for (u8 code : {u8(0xA6), u8(0xB6), u8(0xFF), u8(0x03)}) {
        // The elements are those of a valid existence order, so only the code differs. A tick
        // after each one ties an unexpected answer to its code.
        PostOrder({0x10, 0x20, 0x30, 0x40}, code, {1, 0, 7});
        Tick();
        EXPECT_TRUE(SentMessages().empty()) << int(code);
    }
}

TEST_F(Dispatch, DuringADownloadOnlyPollsAreServed)
{
    Registered();
    g_bDownloading = 1;
    PostOrder({0x10, 0x20, 0x30, 0x40}, 0x22, {1, 0, 7});
    Tick();
    EXPECT_TRUE(SentMessages().empty());
    PostOrder({0x10, 0x20, 0x30, 0x40}, 0x1D, {});
    Tick();
    EXPECT_EQ(SentMessages().size(), 1u);
}

} // namespace

namespace {

// Calls the renumbering directly, with no queue or call id involved, and judges it by which files
// exist afterwards.
class Renumbering : public BoardFixture {
protected:
    void Touch(const std::string &p)
    {
        // The path is absolute, so it is appended as a string: joining it with the path operator /
        // would discard root.
        std::filesystem::create_directories(std::filesystem::path(root + p).parent_path());
        close(open((root + p).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    bool Exists(const std::string &p) { return access((root + p).c_str(), F_OK) == 0; }
    void EndOfRegistration(u8 a, u8 b)
    {
        // Starts at the code byte, followed by the two length bytes (0, 2) and the two numbers.
        u8 order[5] = {0x21, 0, 2, a, b};
        check_2277_compatibility(order);
    }
};

TEST_F(Renumbering, NewServerGreetingNumbersStayOnTheirVolume)
{
    Touch("/mnt/nand2/3_21.sys");
    Touch("/mnt/nand1/msg/2_22.sys");
    Touch("/mnt/nand1/msg/2_72.sys");
    EndOfRegistration(21, 71);
    EXPECT_TRUE(Exists("/mnt/nand2/3_21.sys")) << "only 22, 72 asks for it";
    EndOfRegistration(22, 72);
    EXPECT_FALSE(Exists("/mnt/nand2/3_21.sys"));
    EXPECT_TRUE(Exists("/mnt/nand2/3_71.sys"));
    EXPECT_TRUE(Exists("/mnt/nand1/msg/2_22.sys")) << "72 is taken: both stay";
    EXPECT_TRUE(Exists("/mnt/nand1/msg/2_72.sys"));
    // A second run finds no 3_21.sys left to rename and must leave the earlier result alone.
    EndOfRegistration(22, 72);
    EXPECT_TRUE(Exists("/mnt/nand2/3_71.sys"));
}

} // namespace
