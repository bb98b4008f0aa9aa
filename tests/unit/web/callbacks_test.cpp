// The default callbacks: page variables, the web password in its salted
// form (and the older CRC-16 form), posted settings with their checks,
// the fault-log page, greeting removal and the voice-file upload names.
#include "web_env.h"

#include "channel/dsp/query.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "lldp/lldp.h"
#include "runtime/bootenv.h"
#include "runtime/crc16.h"
#include "runtime/faultlog.h"
#include "runtime/pwhash.h"
#include "web/callbacks.h"
#include "tests/tmpdir.h"

using namespace web_test;

namespace {

std::string setting(const char *key)
{
    char v[128] = {};
    return ConfigGetParam(key, v, sizeof v) == CONFIG_OK ? v : "<none>";
}

// Posted variables in their order.
struct Posted {
    HttpPostVars v{};
    explicit Posted(const std::vector<std::pair<std::string, std::string>> &vars)
    {
        for (auto &p : vars) {
            // Both strings are heap copies because http_free_post_vars releases them in the
            // destructor; pointers into the caller's strings would be freed wrongly.
            v.axVars[v.iCount].pcName = strdup(p.first.c_str());
            v.axVars[v.iCount].pcValue = strdup(p.second.c_str());
            ++v.iCount;
        }
    }
    ~Posted() { http_free_post_vars(&v); }
};

// Calls the default callbacks directly, without a server, on one socket slot and a temporary board
// root. Each test starts with a freshly initialised configuration, and what a callback leaves in
// the slot is released in TearDown.
class Callbacks : public ::testing::Test {
protected:
    std::string dir;
    HttpSocket slot{};
    void SetUp() override
    {
        dir = test_tmp::make("vmb-webcb-");
        // Has to come before ConfigParamInit, so that the settings are opened below this test's
        // directory.
        board_set_root(dir);
        for (const char *sub : {"/home/http", "/mnt/nand1/msg", "/mnt/nand2", "/var/bench"})
            std::filesystem::create_directories(dir + sub);
        ASSERT_EQ(ConfigParamInit(), 0);
        // The directory changes with each test, so a boot environment descriptor kept from an
        // earlier one must not be used again.
        bootenv_forget_fd();
        // The zeroed slot would name descriptor 0, a valid one, which TearDown would then close.
        slot.iFileHandle = -1;
        slot.iSocket = -1;
    }
    void TearDown() override
    {
        if (slot.iFileHandle >= 0)
            close(slot.iFileHandle);
        free(slot.pucData);
        test_tmp::remove(dir);
    }
    // Returns the callback's code. The tests below rely on 1 for a right password, 0 for a wrong
    // one, 3 for a new password stored, 4 for the password removed and 5 for a page left in the
    // slot's file. The next page is copied out before Posted is destroyed.
    int post(const std::vector<std::pair<std::string, std::string>> &vars, std::string *next = nullptr)
    {
        Posted p(vars);
        const int r = DefaultWebPostCallback(&slot, &p.v);
        if (next)
            *next = p.v.acNextPage;
        return r;
    }
    // The callback is expected to return 1 even for a name it doesn't know, in which case the text
    // is empty.
    std::string var(const char *name)
    {
        HttpSubstVar v{};
        v.pcName = name;
        EXPECT_EQ(DefaultWebSubstCallback(&v), 1);
        return v.acValue;
    }
    std::string path_of(const std::string &abs) const { return dir + abs; }
    std::string bootenv(const char *name)
    {
        // The name is copied into a local array, so the call works on a writable buffer and not on
        // a string literal.
        char n[256], v[256] = {};
        snprintf(n, sizeof n, "%s", name);
        return getbootenv(n, v, -1) == 0 ? v : "<none>";
    }
};

// Checks the hash code against widely published test values, from the plain hash up through HMAC
// to PBKDF2. As each is built on the one before, the first failing line shows the layer at fault.
TEST(WebPassword, HashVectors)
{
    auto hex = [](const u8 *p, size_t n) {
        std::string s;
        char b[3];
        for (size_t i = 0; i < n; ++i) {
            snprintf(b, sizeof b, "%02x", p[i]);
            s += b;
        }
        return s;
    };
    // Sized for the longest result, the 40 bytes of the last derivation.
    u8 d[40];
    Sha256 c;
    sha256_init(&c);
    sha256_update(&c, "abc", 3);
    sha256_final(&c, d);
    EXPECT_EQ(hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    sha256_init(&c);
    const std::string a(1001, 'a');
    // 500 pieces of 1001 and 500 of 999 bytes make exactly 1,000,000. Neither size is a multiple
    // of the 64-byte block, so a partly filled block has to be carried from one call to the next.
    for (int i = 0; i < 1000; ++i)
        sha256_update(&c, a.data(), i % 2 ? 999 : 1001);   // pieces of odd sizes
    sha256_final(&c, d);
    EXPECT_EQ(hex(d, 32), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    const char *msg = "what do ya want for nothing?";
    hmac_sha256(reinterpret_cast<const u8 *>("Jefe"), 4, reinterpret_cast<const u8 *>(msg), strlen(msg), d);
    EXPECT_EQ(hex(d, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    pbkdf2_sha256(reinterpret_cast<const u8 *>("password"), 8, reinterpret_cast<const u8 *>("salt"), 4, 1, d, 32);
    EXPECT_EQ(hex(d, 32), "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    const char *pw = "passwordPASSWORDpassword", *salt = "saltSALTsaltSALTsaltSALTsaltSALTsalt";
    // 40 bytes are more than one 32-byte hash, so a second block has to be derived and cut to its
    // first 8 bytes.
    pbkdf2_sha256(reinterpret_cast<const u8 *>(pw), strlen(pw), reinterpret_cast<const u8 *>(salt), strlen(salt),
                  4096, d, 40);
    EXPECT_EQ(hex(d, 40), "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
}

TEST(WebPassword, StoredFormAndItsCheck)
{
    char a[WEBPW_TEXT_MAX], b[WEBPW_TEXT_MAX];
    ASSERT_TRUE(webpw_make("s3cret", a));
    ASSERT_TRUE(webpw_make("s3cret", b));
    EXPECT_LE(strlen(a), 99u);
    // rfind with position 0 tests only the start of the text: the scheme's name and the 10000
    // rounds come before the salt and hash.
    EXPECT_EQ(std::string(a).rfind("pbkdf2$10000$", 0), 0u) << a;
    EXPECT_STRNE(a, b) << "each value has its own salt";
    // Starts as true, so the false expected after the check must have been written by it.
    bool old = true;
    EXPECT_EQ(webpw_check("s3cret", a, &old), 1);
    EXPECT_FALSE(old);
    EXPECT_EQ(webpw_check("s3creT", a, &old), 0);
    EXPECT_EQ(webpw_check("", a, &old), 0);
    std::string bad = a;
    // Changes one digit at the end of the stored hash; the right password must then fail.
    bad.back() = bad.back() == '0' ? '1' : '0';
    EXPECT_EQ(webpw_check("s3cret", bad.c_str(), &old), 0);
    // Malformed values count as a wrong password: a round count of 0, digits that are not hex, an
    // unknown scheme, and decimal values with trailing letters or a minus sign.
    for (const char *broken : {"pbkdf2$0$00$00", "pbkdf2$10$zz", "sha1$1$2$3", "12ab", "-5"})
        EXPECT_EQ(webpw_check("x", broken, &old), 0) << broken;
    // The older form is the CRC-16 of the password written in decimal. The flag set to true tells
    // the caller to store the password anew.
    const std::string crc = std::to_string(EccCrc16(0, reinterpret_cast<const u8 *>("old"), 3));
    EXPECT_EQ(webpw_check("old", crc.c_str(), &old), 1);
    EXPECT_TRUE(old);
}

TEST_F(Callbacks, NewPasswordLoginAndTheOlderForm)
{
    // Later variables are not applied after NEWPASSWORD.
    EXPECT_EQ(post({{"NEWPASSWORD", "s3cret"}, {"AFTER", "x"}}), 3);
    EXPECT_EQ(setting("AFTER"), "<none>");
    const std::string stored = setting("$PWVAL");
    EXPECT_EQ(stored.rfind("pbkdf2$", 0), 0u) << stored;
    // The page variable says only that a password is set; neither the password nor its stored form
    // is shown.
    EXPECT_EQ(var(".PASSWORD"), "Y");
    EXPECT_EQ(post({{".PASSWORD", "s3cret"}}), 1);
    EXPECT_EQ(post({{".PASSWORD", "wrong"}}), 0);
    // An older decimal check value logs in once and is stored anew.
    const std::string crc = std::to_string(EccCrc16(0, reinterpret_cast<const u8 *>("legacy"), 6));
    ConfigSetParam("$PWVAL", crc.c_str());
    EXPECT_EQ(post({{".PASSWORD", "wrong"}}), 0);
    // A failed login must leave the older value alone, or the wrong password would be stored in
    // its place.
    EXPECT_EQ(setting("$PWVAL"), crc);
    EXPECT_EQ(post({{".PASSWORD", "legacy"}}), 1);
    EXPECT_EQ(setting("$PWVAL").rfind("pbkdf2$", 0), 0u);
    // This second login is checked against the value stored anew by the first one.
    EXPECT_EQ(post({{".PASSWORD", "legacy"}}), 1);
    // An empty new password switches the login off.
    EXPECT_EQ(post({{"NEWPASSWORD", ""}, {"AFTER", "y"}}), 4);
    EXPECT_EQ(setting("$PWVAL"), "<none>");
    EXPECT_EQ(setting("AFTER"), "<none>");
    EXPECT_EQ(var(".PASSWORD"), "");
    // With no password stored, a posted one is answered with 0 and doesn't count as a login.
    EXPECT_EQ(post({{".PASSWORD", "legacy"}}), 0);
}

// One posted address and the boot variable that goes with its key. When stored is false, the
// setting and the boot variable must both keep their old value.
struct AddressCase {
    const char *key, *value, *bootvar;
    bool stored;
};

TEST_F(Callbacks, NetworkSettingsOnlyAsDottedAddresses)
{
    const AddressCase cases[] = {
        {"IF0IPADDRESS", "10.0.0.5", "ipaddr", true},
        {"IF0IPADDRESS", "10.0.0.5;x", "ipaddr", false},
        {"IF0IPADDRESS", "10.0.0", "ipaddr", false},
        {"IF0IPADDRESS", "10.0.0.256", "ipaddr", false},
        {"IF0IPADDRESS", " 10.0.0.1", "ipaddr", false},
        {"IF0IPADDRESS", "10.0.0.1 ", "ipaddr", false},
        {"IF0IPADDRESS", "", "ipaddr", false},
        {"IF0IPGATEWAY", "10.0.0.1", "gatewayip", true},
        {"IF0IPGATEWAY", "10.0.0.1`reboot`", "gatewayip", false},
        {"IF0IPNETMASK", "255.255.255.0", "netmask", true},
        {"IF0IPNETMASK", "255.0.255.0", "netmask", false},
        {"IF0IPNETMASK", "255.255.255.255", "netmask", true},
        {"IF0IPNETMASK", "0.0.0.0", "netmask", true},
        {"IF0IPNETMASK", "255.255.254.1", "netmask", false},
    };
    for (const AddressCase &c : cases) {
        ConfigSetParam(c.key, "1.1.1.1");
        char n[32], v[32];
        snprintf(n, sizeof n, "%s", c.bootvar);
        snprintf(v, sizeof v, "1.1.1.1");
        setbootenv(n, v);
        post({{c.key, c.value}});
        EXPECT_EQ(setting(c.key), c.stored ? c.value : "1.1.1.1") << c.key << "=" << c.value;
        EXPECT_EQ(bootenv(c.bootvar), c.stored ? c.value : "1.1.1.1") << c.key << "=" << c.value;
    }
}

TEST_F(Callbacks, SettingsRedirectAndDotVariables)
{
    std::string next;
    // KEY2 comes after REDIRECT and is still stored: a redirect only names the next page and
    // doesn't end the list as NEWPASSWORD does.
    post({{"KEY1", "one"}, {".HIDDEN", "no"}, {"REDIRECT", "lanset.htm"}, {"KEY2", "two"}}, &next);
    EXPECT_EQ(next, "lanset.htm");
    EXPECT_EQ(setting("KEY1"), "one");
    EXPECT_EQ(setting("KEY2"), "two");
    EXPECT_EQ(setting(".HIDDEN"), "<none>");
    // An empty value deletes the setting, and REDIRECT works with a leading dot too.
    post({{"KEY1", ""}, {".REDIRECT", "x.htm"}}, &next);
    EXPECT_EQ(setting("KEY1"), "<none>");
    EXPECT_EQ(next, "x.htm");
    post({{"KEY3", "3"}}, &next);
    // Without a redirect the next page is index.htm; nothing carries over from the post before.
    EXPECT_EQ(next, "index.htm");
}

TEST_F(Callbacks, LldpFormStoresBothSwitches)
{
    // Starts from the opposite state, so the 0 read below must come from the post.
    set_lldp_enabled(1);
    post({{"LLDP_CTRL_LAN1", "0"}, {"LLDP_MEDCTRL_LAN1", "1"}, {"REDIRECT", "lldp_conf.htm"}});
    EXPECT_EQ(setting("LLDP_CTRL_LAN1"), "0");
    // LLDP-MED can't be on without LLDP: the posted 1 is stored as 0 because the main switch is 0.
    EXPECT_EQ(setting("LLDP_MEDCTRL_LAN1"), "0");
    EXPECT_EQ(lldp_enabled(), 0);
    EXPECT_EQ(var("LLDP_CTRL_LAN1"), "0");
    set_lldp_enabled(1);
    post({{"LLDP_CTRL_LAN1", "1"}, {"LLDP_MEDCTRL_LAN1", "1"}, {"REDIRECT", "lldp_conf.htm"}});
    EXPECT_EQ(setting("LLDP_CTRL_LAN1"), "1");
    EXPECT_EQ(setting("LLDP_MEDCTRL_LAN1"), "1");
    EXPECT_EQ(lldp_med_enabled(), 1);
    EXPECT_EQ(var("LLDP_MEDCTRL_LAN1"), "1");
}

TEST_F(Callbacks, PageVariables)
{
    ConfigSetParam("APPDB_LINKB_STATUS", "4");   // manual, half duplex, 100 Mbit/s
    ConfigSetParam("MYKEY", "my value");
    // The empty first code makes MSPVER show "N/A", while the T.38 code is handed back as it was.
    set_dsp_codes("", "SPU 2.1", dsp_t38_code());
    main_state().board_issue = 3;
    snprintf(main_state().sysup, sizeof main_state().sysup, "0 days 01:02:03");
    // Names without a value don't all look alike: some come out empty, others as "N/A", "NO
    // PROMPT" or "Unknown". The link status 4 set above must give DISABLED, 100MBPS and HALF
    // together.
    const std::pair<const char *, std::string> cases[] = {
        {"MYKEY", "my value"}, {"NOSUCHKEY", ""}, {"APPSWVERSION", ""}, {"MAC", ""},
        {"SYSUPTIME", "0 days 01:02:03"}, {"IF0CONNSTATUS", "Up"},
        {"SWREVISION", std::string(g_ascVersion) + " - " + g_ascLastUpdateTime + ", " + g_ascLastUpdateDate},
        {"MSPVER", "N/A"}, {"SPUVER", "SPU 2.1"}, {"BDISSUE", "3"}, {"PPT_VER0", "NO PROMPT"},
        {"LANG_TYPE5", "N/A"}, {"LAN1_AUTONEGO", "DISABLED"}, {"LAN1_SPEED", "100MBPS"}, {"LAN1_MODE", "HALF"},
        {"LLDP_SOMETHING", "Unknown"}, {".PASSWORD", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(var(c.first), c.second) << c.first;
    char first[100];
    // The number in CFGPARAMNAME1 is the index given to ConfigGetParamName; one past the last
    // parameter gives an empty text.
    ASSERT_EQ(ConfigGetParamName(1, first, sizeof first), CONFIG_OK);
    EXPECT_EQ(var("CFGPARAMNAME1"), first);
    EXPECT_EQ(var("CFGPARAMNAME9999"), "");
}

TEST_F(Callbacks, FaultLogPage)
{
    // The callback fills in the entry count and then three marks, "checked" or empty, in the order
    // FILEDUMP_OPT, LAST_OPT, STACK_OPT.
    write_file(path_of("/home/http/log.htm"), "<p>%d entries [%s][%s][%s]");
    std::string log;
    // Each entry has its own line text and a stack dump between two markers, so the checks can
    // tell which entries and which parts were shown.
    for (int i = 1; i <= 3; ++i)
        log += "=== Fault Time : 2013-01-0" + std::to_string(i) + "\nline a" + std::to_string(i) +
               "\nPC is at 0000000" + std::to_string(i) + "\nSP-dump Start:\nstack words\nSP-dump End:\n";
    write_file(path_of("/fault_log.txt"), log);
    auto page = [&](const std::vector<std::pair<std::string, std::string>> &vars) {
        Posted p(vars);
        const int r = DefaultWebPostCallback(&slot, &p.v);
        EXPECT_EQ(r, 5);
        // The page is left in an open file, so it is read from the start, wherever the callback's
        // writing ended.
        lseek(slot.iFileHandle, 0, SEEK_SET);
        std::string out;
        char b[4096];
        ssize_t n;
        while ((n = read(slot.iFileHandle, b, sizeof b)) > 0)
            out.append(b, size_t(n));
        close(slot.iFileHandle);
        // Marks the slot as empty again, so TearDown doesn't close the descriptor a second time.
        slot.iFileHandle = -1;
        return out;
    };
    const int entries = getfaultlog(-1, 0, nullptr, 0);
    ASSERT_EQ(entries, 3);
    const std::string all = page({{"LOGVIEW", "1"}});
    EXPECT_EQ(all.rfind("<p>" + std::to_string(entries) + " entries [][][]", 0), 0u) << all;
    EXPECT_NE(all.find("index(1)<BR>"), std::string::npos) << all;
    EXPECT_NE(all.find("index(" + std::to_string(entries) + ")<BR>"), std::string::npos);
    // The four closing tags are 7 characters each, 28 in all, and must be the very end of the
    // page.
    EXPECT_EQ(all.substr(all.size() - 28), "</form></font></body></html>");
    const std::string last = page({{"LOGVIEW", "1"}, {"LAST_OPT", "on"}});
    EXPECT_NE(last.find("[][checked][]"), std::string::npos);
    // With LAST_OPT only the newest entry is shown, and it keeps its number 3 rather than being
    // counted from 1.
    EXPECT_EQ(last.find("index(1)<BR>"), std::string::npos);
    EXPECT_EQ(last.find("line a2"), std::string::npos);
    EXPECT_NE(last.find("line a3<BR>"), std::string::npos);
    // Stack dumps are left out unless STACK_OPT is posted.
    EXPECT_EQ(all.find("stack words"), std::string::npos);
    EXPECT_NE(last.find("index(" + std::to_string(entries) + ")<BR>"), std::string::npos);
    const std::string file = page({{"LOGVIEW", "1"}, {"FILEDUMP_OPT", "on"}});
    EXPECT_NE(file.find("[checked][][]"), std::string::npos);
    EXPECT_NE(file.find("line a2<BR>"), std::string::npos) << file;
    // A template with conversions of its own is shown as text.
    write_file(path_of("/home/http/log.htm"), "%n%s%s%s%s%s%x");
    const std::string odd = page({{"LOGVIEW", "1"}, {"STACK_OPT", "on"}});
    // Only the first three %s are filled, here with two empty marks and "checked". %n, the other
    // two %s and %x stay as text, so the template can't be passed to printf as a format.
    EXPECT_EQ(odd.rfind("%nchecked%s%s%x", 0), 0u) << odd.substr(0, 40);
    EXPECT_NE(odd.find("stack words<BR>"), std::string::npos);
    // Without a template the browser goes back to log.htm.
    std::filesystem::remove(path_of("/home/http/log.htm"));
    std::string next;
    EXPECT_EQ(post({{"LOGVIEW", "1"}}, &next), 0);
    EXPECT_EQ(next, "log.htm");
}

TEST_F(Callbacks, GreetingDeletionTakesOnlyNumbers)
{
    write_file(path_of("/mnt/nand1/msg/3_12.sys"), "a");
    write_file(path_of("/mnt/nand2/3_40.sys"), "b");
    write_file(path_of("/mnt/nand2/3_41.sys"), "c");
    write_file(path_of("/home/3_x.sys"), "keep");
    std::string next;
    // The 3 in SGLIST3 is the first part of the file name and the value the second, so "12" means
    // 3_12.sys. Both message directories are searched; 3_41 stays because it isn't listed, and the
    // last value is refused because it isn't a number.
    post({{"SGDELLIST", "1"}, {"SGLIST3", "12"}, {"SGLIST3", "40"}, {"SGLIST3", "../../home/3_x"}}, &next);
    EXPECT_EQ(next, "sg_ind_down.htm");
    EXPECT_FALSE(std::filesystem::exists(path_of("/mnt/nand1/msg/3_12.sys")));
    EXPECT_FALSE(std::filesystem::exists(path_of("/mnt/nand2/3_40.sys")));
    EXPECT_TRUE(std::filesystem::exists(path_of("/mnt/nand2/3_41.sys")));
    EXPECT_TRUE(std::filesystem::exists(path_of("/home/3_x.sys")));
}

TEST(WebUploadNames, ByUploadType)
{
    // The type decides which names are allowed. Types 11 and 16 take a number up to 999 with the
    // right suffix; greetings, types 41 and 43, stop at 72, so 72.wav passes and 3_73.wav doesn't.
    // A leading zero and an upper-case suffix are accepted, and types 0, 7, 20 and 47 refuse
    // 5.wav.
    const struct {
        const char *name;
        int type;
        u8 ok;
    } cases[] = {
        {"ab74T1234.rom", 1, 1}, {"ab74T1234.rom", 6, 1}, {"ab75T1234.rom", 3, 0}, {"SGTYPE4.rom", 34, 1},
        {"SGTYPX4.rom", 34, 0}, {"0.wav", 11, 1}, {"999.ppt", 16, 1}, {"1000.wav", 11, 0}, {".wav", 11, 0},
        {"12a.wav", 12, 0}, {"12.mp3", 12, 0}, {"3_15.wav", 43, 1}, {"3_15.SYS", 41, 1}, {"9_15.wav", 43, 0},
        {"3_73.wav", 43, 0}, {"72.wav", 41, 1}, {"3_.wav", 43, 0}, {"_1.wav", 41, 0}, {"012.wav", 41, 1},
        {"5.wav", 7, 0}, {"5.wav", 0, 0}, {"5.wav", 20, 0}, {"5.wav", 47, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_HttpCheckOrzFileName(c.name, c.type), c.ok) << c.name << " type " << c.type;
    char path[128];
    _HttpChangeFileName(path, "3_12.wav");
    EXPECT_STREQ(path, "/home/http/3_12.wav");
}

}
