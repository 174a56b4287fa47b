/*
 * Checks how a device description is put together from a stored identifier, environment variables
 * and explicit overrides. The environment is passed in as a lookup function, so tests hand
 * queryDevice() a map and never touch the real variables. Identifiers are kept in the file system
 * object's documents folder, which is why a second instance on the same directories stands for a
 * restart. Locale parsing and MD5 are pure functions and are checked from tables.
 */
#include "platform/device/device.h"
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace bm::device;
using bm::files::Dir;
using bm::files::FileSystem;
using bm::files::Roots;

namespace {
struct DeviceTest : ::testing::Test {
    // Process id and test name keep tests that run in parallel out of each other's folders.
    fs::path dir =
        fs::temp_directory_path() / ("bm_device_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Must stay below dir, since members are initialised in declaration order and this one reads
    // it.
    FileSystem files{Roots::underDataDir(dir, dir / "data")};
    void TearDown() override { fs::remove_all(dir); }

    // Captures the map by value because the returned function outlives the parameter. An unset
    // variable gives nullopt, which stays distinct from one set to an empty string.
    static EnvLookup envOf(std::map<std::string, std::string> vars) {
        return [vars](std::string_view n) -> std::optional<std::string> {
            auto it = vars.find(std::string(n));
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }
};
} // namespace

TEST_F(DeviceTest, IdentifierIsMadeOnceAndKeptAcrossStarts) {
    std::string first = deviceIdentifier(files);
    ASSERT_EQ(first.size(), 36u);
    // In the 36-character UUID form, index 14 follows eight digits, a dash, four digits and a
    // dash. It holds the version, and 4 marks a random one.
    EXPECT_EQ(first[14], '4');
    // A second instance on the same directory (the next start) sees the same identifier.
    FileSystem again{Roots::underDataDir(dir, dir / "data")};
    EXPECT_EQ(queryDevice(again, {}, envOf({})).deviceId, first);

    // Another installation gets another one.
    FileSystem other{Roots::underDataDir(dir, dir / "other")};
    EXPECT_NE(deviceIdentifier(other), first);

    // An empty stored file is not an identifier: a new one replaces it.
    ASSERT_TRUE(files.write("device_id", Dir::Documents, "  \n"));
    std::string fresh = deviceIdentifier(files);
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_EQ(deviceIdentifier(files), fresh);
}

// Encoding and modifier suffixes are cut off, a dash works like an underscore, and letter case is
// normalised. An empty name, C and POSIX fall back to en_US, but an invalid country is merely left
// out: "zh_123" gives "zh".
TEST(Locale, ParsesPosixNames) {
    struct Case {
        const char* in;
        const char* lang;
        const char* country;
        const char* id;
    } cases[] = {
        {"zh_CN.UTF-8", "zh", "CN", "zh_CN"},
        {"en_GB", "en", "GB", "en_GB"},
        {"de_DE@euro", "de", "DE", "de_DE"},
        {"pt-br", "pt", "BR", "pt_BR"},
        {"fr", "fr", "", "fr"},
        {"ZH_tw.Big5", "zh", "TW", "zh_TW"},
        {"", "en", "US", "en_US"},
        {"C", "en", "US", "en_US"},
        {"C.UTF-8", "en", "US", "en_US"},
        {"POSIX", "en", "US", "en_US"},
        {"zh_123", "zh", "", "zh"},
    };
    for (const auto& c : cases) {
        Locale l = parseLocale(c.in);
        EXPECT_EQ(l.language, c.lang) << c.in;
        EXPECT_EQ(l.country, c.country) << c.in;
        EXPECT_EQ(l.identifier, c.id) << c.in;
    }
}

TEST_F(DeviceTest, LocaleComesFromLcAllThenLangAndCanBeOverridden) {
    EXPECT_EQ(queryDevice(files, {}, envOf({{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "en_US"}})).locale.identifier,
              "zh_CN");
    // An empty LC_ALL counts as unset, so LANG decides.
    auto d = queryDevice(files, {}, envOf({{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}}));
    EXPECT_EQ(d.locale.identifier, "ja_JP");
    EXPECT_EQ(d.uiLanguage, "ja");
    // LANGUAGE is a colon-separated list; its first entry sets the interface language ahead of
    // LANG.
    EXPECT_EQ(queryDevice(files, {}, envOf({{"LANG", "en_US"}, {"LANGUAGE", "zh_CN:en"}})).uiLanguage, "zh");

    // The two overrides are independent: the country comes from ko_KR while the interface language
    // stays zh.
    Overrides o;
    o.locale = "ko_KR";
    o.uiLanguage = "zh";
    d = queryDevice(files, o, envOf({{"LANG", "en_US"}}));
    EXPECT_EQ(d.locale.country, "KR");
    EXPECT_EQ(d.uiLanguage, "zh");
}

TEST_F(DeviceTest, PlatformFlagsChooseNamesStoreAndEnvironment) {
    auto host = queryDevice(files, {}, envOf({}));
    EXPECT_EQ(host.platform, Platform::Desktop);
    EXPECT_EQ(host.environment, "simulator");
    EXPECT_TRUE(host.isSimulator());
    EXPECT_EQ(host.targetStore, "none");
    EXPECT_FALSE(host.vendorId);
    // Only checked for being present, as the name depends on the machine running the test.
    EXPECT_FALSE(host.platformName.empty());

    Overrides o;
    o.platform = parsePlatform("iOS");
    o.environment = parseEnvironment("Device");
    o.model = "iPhone 8";
    auto ios = queryDevice(files, o, envOf({}));
    EXPECT_EQ(ios.platformName, "iPhone OS");
    EXPECT_EQ(ios.targetStore, "apple");
    EXPECT_EQ(ios.model, "iPhone 8");
    EXPECT_FALSE(ios.isSimulator());
    // On iOS the vendor identifier repeats the device identifier; the desktop above has none.
    EXPECT_EQ(ios.vendorId, ios.deviceId);

    // Clears the environment and model set for iOS, which would otherwise carry over.
    o = {};
    o.platform = parsePlatform("android");
    auto android = queryDevice(files, o, envOf({}));
    EXPECT_EQ(android.platformName, "Android");
    EXPECT_EQ(android.targetStore, "google");

    EXPECT_FALSE(parsePlatform("windows"));
    EXPECT_FALSE(parseEnvironment("emulator"));
}

// The 80-digit input exceeds MD5's 64-byte block and so needs a second one. The last input gives
// its length explicitly, because a string built from the bare literal would end at the NUL.
TEST(Md5, KnownVectors) {
    struct Case {
        std::string in;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(md5hex(c.in), c.hex) << c.in;
}
