/*
 * Holds start-up code that needs no running game to fixed tables and texts: sizing the content
 * area from the device size, the line that reports it, parsing the command line, and the metadata
 * given to the platform. The cases share no state, since each call gets its input as arguments. A
 * parse answers with args when it succeeds and leaves them empty when it fails.
 */
#include "src/game/startup/cli_args.h"
#include "src/game/startup/display_config.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace bm::game;

// For 1536 x 2048 the ratio 1.33 gives width 416, so the scale is 416 / 1536 and the height about
// 554.67. 1125 x 2436 and 1080 x 2340 both round to 2.17, yet only the first gets the fixed 320 x
// 640, so the rounded ratio alone cannot choose the notch override.
TEST(ContentArea, DeviceSizesGiveTheirContentArea) {
    struct Case {
        int w, h;
        double cw, ch;
        bool notch;
    } cases[] = {
        {640, 960, 320, 480, false},
        {640, 1136, 320, 568, false},
        {1080, 1920, 320, 1920 * (320.0 / 1080), false},
        {1536, 2048, 416, 2048 * (416.0 / 1536), false},
        {768, 1024, 416, 1024 * (416.0 / 768), false},
        {800, 1280, 320, 512, false},
        {1125, 2436, 320, 640, true},
        {1242, 2688, 320, 640, true},
        {828, 1792, 320, 640, true},
        {1080, 2340, 320, 2340 * (320.0 / 1080), false},
        {1920, 1080, 1920 * (568.0 / 1080), 568, false}, // wider than high: fixed height
        {960, 640, 480 * 1.5, 480, false},
        {1024, 768, 1024 * (556.0 / 768), 556, false},
        {1000, 1000, 568, 568, false}, // square: not taller, so fixed height
        // the ratio is rounded half up to two decimals before the table is read
        {200, 201, 320, 321.6, false},               // 1.005 -> 1.01: taller, fixed width
        {400, 530, 416, 530 * (416.0 / 400), false}, // 1.325 -> 1.33
        {200, 267, 320, 267 * (320.0 / 200), false}, // 1.335 -> 1.34, no row of its own
        {200, 133, 200 * (480.0 / 133), 480, false}, // 0.665 -> 0.67
    };
    for (const auto& c : cases) {
        ContentArea a = computeContentArea(c.w, c.h);
        EXPECT_DOUBLE_EQ(a.width, c.cw) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(a.height, c.ch) << c.w << "x" << c.h;
        EXPECT_EQ(a.notchOverride, c.notch) << c.w << "x" << c.h;
    }
}

TEST(ContentArea, SizingLineIsTabSeparatedWithUnroundedValues) {
    // Numbers carry 14 significant digits and drop trailing zeros: the height ends as
    // 568.88888888889, the scale 0.29629629629630 is written 0.2962962962963, and a whole 320 has
    // no decimal point.
    EXPECT_EQ(sizingLine(computeContentArea(1080, 1920)),
              "fixedWidth, fixedHeight, screenScale\t320\t568.88888888889\t0.2962962962963");
    // the override keeps the scale of the ratio rule
    ContentArea x = computeContentArea(1125, 2436);
    // By ratio alone the height would be 2436 * 320 / 1125, about 692.9; the override puts 640
    // there and leaves the scale as it was.
    EXPECT_DOUBLE_EQ(x.screenScale, 320.0 / 1125);
    EXPECT_EQ(sizingLine(x), "fixedWidth, fixedHeight, screenScale\t320\t640\t0.28444444444444");
    EXPECT_EQ(sizingLine(computeContentArea(1536, 2048)),
              "fixedWidth, fixedHeight, screenScale\t416\t554.66666666667\t0.27083333333333");
}

TEST(Cli, FlagsParseAndBadOnesFail) {
    auto ok = parseCli({"bm", "--headless", "--device-size", "1080x1920", "--platform", "android",
                        "--environment", "device", "--data-dir", "/tmp/d", "--frames", "3", "--seconds",
                        "1.5", "--screenshot", "s.png", "--scene", "scn_game"});
    ASSERT_TRUE(ok.args) << ok.error;
    EXPECT_TRUE(ok.args->headless);
    EXPECT_EQ(ok.args->deviceWidth, 1080);
    EXPECT_EQ(ok.args->deviceHeight, 1920);
    EXPECT_EQ(ok.args->platform, "android");
    EXPECT_EQ(ok.args->environment, "device");
    EXPECT_EQ(ok.args->frames, 3);
    EXPECT_DOUBLE_EQ(ok.args->seconds, 1.5);
    EXPECT_EQ(ok.args->scene, "scn_game");
    // Not given on the line above, so this is the default.
    EXPECT_EQ(ok.args->renderer, "auto");
    EXPECT_EQ(parseCli({"bm", "--renderer", "software"}).args->renderer, "software");
    auto server = parseCli({"bm", "--server", "http://127.0.0.1:8088/", "--suspend-at", "30"});
    ASSERT_TRUE(server.args) << server.error;
    EXPECT_EQ(server.args->server, "http://127.0.0.1:8088"); // no doubled slash before the paths
    EXPECT_EQ(server.args->suspendAt, 30);

    // "3x" shows that a number must be used up to its last character, and "nan" that text which
    // reads as a floating-point value can still be refused. 18446744073709551616 is 2^64, which a
    // 64-bit seed cannot hold.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"bm", "--bogus"},
             {"bm", "--device-size", "1080"},
             {"bm", "--device-size", "0x5"},
             {"bm", "--device-size"},
             {"bm", "--platform", "windows"},
             {"bm", "--frames", "-1"},
             {"bm", "--frames", "3x"},
             {"bm", "--seconds", "nan"},
             {"bm", "--environment", "emulator"},
             {"bm", "--renderer", "gpu"},
             {"bm", "--server", "ftp://127.0.0.1"},
             {"bm", "--server", "http://h/?pswd=x"},
             {"bm", "--server"},
             {"bm", "--suspend-at", "soon"},
             {"bm", "--seed", "-4"},
             {"bm", "--seed", "18446744073709551616"}, // one past the largest seed
             {"bm", "--resource-dir", ""},
             {"bm", "--console", " ; "},
         }) {
        EXPECT_FALSE(parseCli(bad).args) << bad[1];
    }
    // --seed=value is taken as well as the form with a space. The value is 2^64 - 1, the largest
    // seed.
    auto seeded = parseCli({"bm", "--seed=18446744073709551615", "--version", "--resource-dir", "/r"});
    ASSERT_TRUE(seeded.args) << seeded.error;
    EXPECT_EQ(seeded.args->seed, std::optional<std::uint64_t>(18446744073709551615ULL));
    EXPECT_TRUE(seeded.args->version);
    EXPECT_EQ(seeded.args->resourceDir, "/r");
    EXPECT_FALSE(parseCli({"bm"}).args->seed); // the clock decides
}

TEST(Cli, EveryFlagInTheUsageTextIsOneTheParserKnows) {
    std::istringstream usage(usageText("bm"));
    int flags = 0;
    for (std::string line; std::getline(usage, line);) {
        auto at = line.find("--");
        // Only lines that start with two spaces and a dash describe a flag. The name is cut from
        // the first double dash to the next space or comma, or to the end of the line, so a short
        // form in front does no harm.
        if (line.rfind("  -", 0) != 0 || at == std::string::npos) continue;
        const std::string flag = line.substr(at, line.find_first_of(" ,", at) - at);
        ++flags;
        // Passed without a value, so a flag that wants one may fail too, but only "not expected"
        // in the error marks a flag the parser does not know.
        auto r = parseCli({"bm", flag});
        EXPECT_EQ(r.error.find("not expected"), std::string::npos) << flag << ": " << r.error;
    }
    // Keeps the test from passing with nothing checked, should the layout of the usage text change
    // and no line match.
    EXPECT_GE(flags, 10);
}

// EXPECT_STREQ compares the characters, not the pointers.
TEST(ContentArea, MetadataHandedToThePlatform) {
    EXPECT_STREQ(kAppMetadata.name, "Brindlemoor");
    EXPECT_STREQ(kAppMetadata.version, "1.0.0");
    EXPECT_STREQ(kAppMetadata.packageId, "com.vorlisk.brindlemoor");
    EXPECT_STREQ(kAppMetadata.mode, "release");
    EXPECT_STREQ(kAppMetadata.build, "unknown");
    EXPECT_EQ(kFrameRate, 60);
}
