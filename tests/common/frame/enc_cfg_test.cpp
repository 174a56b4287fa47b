/*
 * Checks how the program reads its data files, from the bytes up to the configuration. The first
 * tests cover the scrambling and its file marker, the next ones the JSON decoder, file loading and
 * guarded calls, and the last ones Cfg, which relies on both unscrambling and decoding. Files are
 * written to a temporary tree inside each test, so tests do not share them. Only the final test
 * reads the shipped configuration.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_cfg.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

using testing::TempTree;

TEST(Enc, RoundTripsEveryLengthAndByte) {
    // The lengths sit on both sides of bytes 14 and 28, where the key position skips, and include
    // the empty text.
    for (std::size_t len : {0, 1, 13, 14, 15, 27, 28, 1000}) {
        std::string plain(len, '\0');
        // 37 is odd, so any 256 neighbouring positions give all 256 byte values; the sequence
        // starts 255, 36, 73. The longest text therefore holds each value.
        for (std::size_t i = 0; i < len; ++i)
            plain[i] = static_cast<char>((i * 37 + 255) % 256);
        std::string scrambled = enc::encode(plain);
        ASSERT_EQ(scrambled.size(), len);
        // An empty text scrambles to itself, so there is no difference to expect.
        if (len > 0) {
            EXPECT_NE(scrambled, plain);
        }
        EXPECT_EQ(enc::decode(scrambled), plain) << len;
        // With true as its second argument encode() works backwards, as decode() does.
        EXPECT_EQ(enc::encode(scrambled, true), plain) << len;
    }
}

TEST(Enc, KeyPositionSkipsOneEveryFourteenBytes) {
    // Zero bytes scramble to (key byte + 88) mod 256, which shows which key byte each position used.
    std::string out = enc::encode(std::string(1000, '\0'));
    // Takes a key position counted from 1, as the table below does for bytes and keys.
    auto keyed = [](int keyPos) {
        return static_cast<char>((static_cast<unsigned char>(enc::kKeyPhrase[keyPos - 1]) + 88) % 256);
    };
    struct Case {
        int byte, key;
    };
    // The rows follow ((n - 1) + n / 14) mod 14 + 1 with whole-number division. Byte 13 gives 12 +
    // 0, so key 13; byte 14 gives 13 + 1 = 14, which wraps to key 1; byte 28 gives 27 + 2 = 29, so
    // key 2. Byte 1000 gives 999 + 71 = 1070, so key 7, which shows that the skips add up over a
    // long text.
    for (auto [byte, key] : {Case{1, 1},
                             {13, 13},
                             {14, 1},
                             {15, 2},
                             {27, 14},
                             {28, 2},
                             {29, 3},
                             {40, 14},
                             {41, 1},
                             {42, 3},
                             {196, 14},
                             {197, 1},
                             {211, 2},
                             {1000, 7}})
        EXPECT_EQ(out[byte - 1], keyed(key)) << "byte " << byte;
}

TEST(Enc, ArithmeticWrapsModulo256) {
    // Key byte 11 of the phrase is 'd' (100): 255 + 100 + 88 wraps to 187, and back.
    ASSERT_EQ(enc::kKeyPhrase[10], 'd');
    // Eleven bytes are enough: no skip happens before byte 14, so byte 11 meets key byte 11. The
    // sum is 443, and 443 - 256 = 187.
    std::string out = enc::encode(std::string(11, '\xFF'));
    EXPECT_EQ(static_cast<unsigned char>(out[10]), 187);
    std::string back = enc::decode(out);
    EXPECT_EQ(static_cast<unsigned char>(back[10]), 255);
}

TEST(Enc, FileFormHasMarkerOnlyWhenScrambled) {
    // Even empty content gets the marker, so a scrambled empty file is two bytes long.
    EXPECT_EQ(enc::scrambleFile(""), "nz");
    EXPECT_EQ(enc::unscrambleFile(enc::scrambleFile("{\"a\":1}")), "{\"a\":1}");
    // Without the marker the content is taken as plain and returned unchanged.
    EXPECT_EQ(enc::unscrambleFile("plain"), "plain");
    // A byte-order mark in front of "nz" means plain content.
    std::string bomNz = "\xEF\xBB\xBFnz{}";
    EXPECT_EQ(enc::unscrambleFile(bomNz), bomNz);
}

TEST(GlobalFunctions, SafeJsnDecode) {
    EXPECT_EQ(safeJsnDecode("\xEF\xBB\xBF{\"a\":[1,2]}")->at("a").size(), 2u);
    std::string error;
    for (std::string_view bad : {"{\"a\":", "", "\x01\xFF\xFE binary", "{} trailing", "\xEF\xBB\xBF"}) {
        // Cleared for each case, so a message left by an earlier one cannot pass for this one.
        error.clear();
        EXPECT_FALSE(safeJsnDecode(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(GlobalFunctions, SafeJsnDecodeRefusesNestingPastTheLimit) {
    // Builds n opening brackets followed by n closing ones: 3 gives "[[[]]]", nested three deep.
    auto nested = [](std::size_t n, char open, char close) {
        return std::string(n, open) + std::string(n, close);
    };
    // The limit itself is still accepted; one level more is refused, with a message that says why.
    EXPECT_TRUE(safeJsnDecode(nested(kMaxJsonDepth, '[', ']')));
    std::string error;
    EXPECT_FALSE(safeJsnDecode(nested(kMaxJsonDepth + 1, '[', ']'), &error));
    EXPECT_NE(error.find("nested"), std::string::npos) << error;
    // 100,000 levels: refused before the decoder builds it, and objects count like arrays.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    deep += "1" + std::string(100000, '}');
    EXPECT_FALSE(safeJsnDecode(deep));
    // Brackets inside text are not nesting, escaped quotes included.
    std::string text = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
    // The decoded text has 1000 + 1 + 1000 characters, as the escaped quote becomes one. A scan
    // that took that quote for the end of the text would count the braces after it as nesting.
    EXPECT_EQ(safeJsnDecode(text)->at(0).get<std::string>().size(), 2001u);
}

TEST(GlobalFunctions, LoadStringfromFileUnscrambles) {
    TempTree t;
    t.putResource("res/a.txt", enc::scrambleFile("hello\r\n\0x"));
    t.putResource("res/b.txt", "plain");
    EXPECT_EQ(loadStringfromFile(t.fs(), "res/a.txt"), enc::decode(enc::encode("hello\r\n\0x")));
    EXPECT_EQ(loadStringfromFile(t.fs(), "res/b.txt"), "plain");
    // A missing file and an empty path both give an empty result instead of an exception.
    EXPECT_FALSE(loadStringfromFile(t.fs(), "res/missing.txt"));
    EXPECT_FALSE(loadStringfromFile(t.fs(), ""));
}

TEST(GlobalFunctions, SafeCallCatchesAndCallsOnError) {
    int errors = 0;
    auto onError = [&] { ++errors; };
    // Success returns the call's own value and leaves the error handler alone.
    EXPECT_EQ(safe_call(
                  "add", onError, [](int a, int b) { return a + b; }, 2, 3),
              5);
    EXPECT_FALSE(safe_call("throws", onError, []() -> int { throw std::runtime_error("x"); }));
    EXPECT_EQ(errors, 1);
    // A call without a result reports true when it ends normally. The handler may be null, and a
    // thrown value that is no std::exception, here an int, is caught as well.
    EXPECT_EQ(safe_call("void", nullptr, [] {}), true);
    EXPECT_FALSE(safe_call("void throws", nullptr, [] { throw 1; }));
    // Any text begins with the empty prefix, and a prefix longer than the text never matches.
    EXPECT_TRUE(beginWith("x", ""));
    EXPECT_FALSE(beginWith("ab", "abc"));
}

// Makes one configuration entry: a type, the default value and one value per store, all as text.
// An empty store value means that the default applies.
nlohmann::json record(const char* type, const char* def, const char* apple, const char* google) {
    return {{"type", type}, {"default", def}, {"apple", apple}, {"google", google}};
}

TEST(Cfg, StoreColumnWithFallbackToDefault) {
    nlohmann::json doc = {{"a", record("string", "abc", "", "")},
                          {"b", record("string", "1", "0", "2")},
                          {"c", record("string", "d", "", "g")}};
    struct Case {
        const char* platform;
        const char* store;
        const char* a;
        const char* b;
        const char* c;
    };
    // The platform picks the store column. "b" differs in each, so it shows the column directly: 2
    // on Android, 0 on the iOS names, 1 elsewhere; its "0" counts as a value, not as empty. "c"
    // has no apple value, so iOS reads the default "d" while Android reads "g".
    for (auto k : {Case{"Android", "google", "abc", "2", "g"}, Case{"iPhone OS", "apple", "abc", "0", "d"},
                   Case{"iOS", "apple", "abc", "0", "d"}, Case{"iPhoneOS", "apple", "abc", "0", "d"},
                   Case{"Linux", "default", "abc", "1", "d"}, Case{"", "default", "abc", "1", "d"}}) {
        Cfg cfg(doc, k.platform);
        EXPECT_EQ(cfg.targetappstore(), k.store) << k.platform;
        EXPECT_EQ(cfg.getStr("a"), k.a) << k.platform;
        EXPECT_EQ(cfg.getStr("b"), k.b) << k.platform;
        EXPECT_EQ(cfg.getStr("c"), k.c) << k.platform;
    }
}

TEST(Cfg, BoolRecordsAndAbsentKeys) {
    struct Case {
        const char* type;
        const char* value;
        Value expected;
    };
    // Case is ignored in the type name and in the value, and only the word true counts: "1" and
    // "yes" are false. Other types keep their text, so "12" stays a string.
    for (const auto& k : {Case{"bool", "TRUE", true}, Case{"Bool", "true", true}, Case{"BOOL", "True", true},
                          Case{"bool", "yes", false}, Case{"bool", "1", false}, Case{"bool", "", false},
                          Case{"string", "true", "true"}, Case{"number", "12", "12"}}) {
        Cfg cfg(nlohmann::json{{"debug", record(k.type, k.value, "", "")}}, "Linux");
        EXPECT_EQ(cfg.get("debug"), k.expected) << k.type << " " << k.value;
        EXPECT_EQ(cfg.debug, k.expected == Value(true));
    }
    // A document without entries is valid, and a missing key reads as nil, false or empty text,
    // depending on the getter. A document that is not an object is refused.
    Cfg empty(nlohmann::json::object(), "Linux");
    EXPECT_TRUE(empty.get("debug").isNil());
    EXPECT_FALSE(empty.getBool("debug"));
    EXPECT_EQ(empty.getStr("serverurl"), "");
    EXPECT_THROW(Cfg(nlohmann::json::array(), "Linux"), ConfigError);
}

TEST(Cfg, ScrambledFileWithByteOrderMarkLoads) {
    TempTree t;
    nlohmann::json doc = {{"serverurl", record("string", "http://x", "", "")},
                          {"debug", record("bool", "false", "true", "")}};
    // The byte-order mark is scrambled along with the text and lies behind the marker, so it only
    // shows after unscrambling and must be dropped then.
    t.putResource(Cfg::kFile, enc::scrambleFile("\xEF\xBB\xBF" + doc.dump()));
    Cfg ios(t.fs(), "iOS");
    EXPECT_EQ(ios.serverurl, "http://x");
    // The default is "false", so true proves that the apple column was read.
    EXPECT_TRUE(ios.debug);
    EXPECT_EQ(ios.cfgex(), doc);
}

TEST(Cfg, UnusableFileIsOneErrorNamingTheFile) {
    // Kept in a named string because the list below holds only a pointer to its characters.
    std::string scrambledElsewhere = "nz" + std::string("{\"debug\":{}}"); // not scrambled with our key
    // The null entry stands for a file that does not exist; its cast gives the list one element
    // type. The last entry has a byte-order mark before "nz", so it is read as plain text, which
    // is not JSON.
    for (const char* content : {static_cast<const char*>(nullptr), "{\"debug\":", "[1,2]", "\xFF\xFE\x00\x01",
                                scrambledElsewhere.c_str(), "\xEF\xBB\xBFnz{}"}) {
        TempTree t;
        if (content) t.putResource(Cfg::kFile, content);
        console::Capture cap;
        EXPECT_THROW(Cfg(t.fs(), "Linux"), ConfigError) << (content ? content : "(missing)");
        EXPECT_TRUE(cap.contains("res/dat/cfgex.jsn")) << cap.text();
        // One line break means one console line, so a failure is not reported a second time on the
        // way up.
        EXPECT_EQ(std::count(cap.text().begin(), cap.text().end(), '\n'), 1) << cap.text();
    }
}

TEST(Cfg, ShippedFileHasEveryKeyTheProgramReads) {
    files::FileSystem fs(files::Roots::underDataDir(BM_SOURCE_DIR, ::testing::TempDir()));
    Cfg cfg(fs, "Linux");
    for (const char* key : {"debug",
                            "debugprint",
                            "debuglog",
                            "errorprint",
                            "errorlog",
                            "appName",
                            "debugfps",
                            "debugdisabledaudio",
                            "debuglabel",
                            "settings_compressed",
                            "simulatorpretendios",
                            "guest",
                            "productid",
                            "ver",
                            "version",
                            "font",
                            "zh_font",
                            "supportemail",
                            "websiteurl",
                            "weibourl",
                            "weixinurl",
                            "facebookurl",
                            "twitterurl",
                            "appstoreRateURL",
                            "chartboost_id",
                            "chartboost_sign",
                            "vungle_id",
                            "vungle_interstitial",
                            "vungle_rewarded",
                            "pangle_appid",
                            "pangle_appname",
                            "pangle_interstitial",
                            "pangle_rewarded",
                            "serverurl",
                            "cloudpswd"}) {
        // Ends the test at the first missing key, because the lines below look the key up with
        // operator[] and need it to exist.
        ASSERT_TRUE(cfg.cfgex().contains(key)) << key;
        for (const char* field : {"type", "default", "apple", "google"})
            EXPECT_TRUE(cfg.cfgex()[key].contains(field)) << key << "." << field;
    }
    // Fixes values of the shipped file itself, so leaving debug switched on there fails the test.
    EXPECT_FALSE(cfg.debug);
    EXPECT_TRUE(cfg.settings_compressed);
    EXPECT_EQ(cfg.serverurl, "http://127.0.0.1:8088");
}

} // namespace
} // namespace bm
