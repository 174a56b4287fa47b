/*
 * Drives the settings store through real files in temporary directory trees and checks both what
 * it returns and the bytes it leaves on disk. Changes go into memory first and are written behind
 * the caller's back, so a test calls flush() or destroys the store before it reads the file. The
 * counter sync_ver in the file shows how many saves were counted, and launchTimes how many calls
 * of init(). Damaged files, failing writes and restarts are staged by placing files or directories
 * at the settings path and then looking at the set-aside copies, the alerts and the counters.
 */
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/enc.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

using testing::TempTree;

// The callback from fn() holds a pointer to this object, so an Alerts must stay in place and
// outlive the store that was given the callback.
struct Alerts {
    std::vector<std::pair<std::string, std::string>> shown;
    MgrSettings::Alert fn() {
        return [this](const std::string& t, const std::string& m) { shown.emplace_back(t, m); };
    }
};

// GoogleTest builds a new fixture for each test, so no settings file carries over. Stores are
// locals of the test body and die before these members, which lets a destructor still write into
// the tree and raise an alert.
class SettingsTest : public ::testing::Test {
  protected:
    std::unique_ptr<Cfg> compressed = testing::makeCfg({{"settings_compressed", "true"}, {"debug", "false"}});
    std::unique_ptr<Cfg> plain = testing::makeCfg({{"settings_compressed", "false"}});
    TempTree tree;
    Alerts alerts;

    std::unique_ptr<MgrSettings> make(const Cfg& cfg) {
        return std::make_unique<MgrSettings>(tree.fs(), cfg, "device-1", alerts.fn());
    }
    // The marker keeps an absent file distinct from an empty one, so a comparison that fails shows
    // which of the two it was.
    std::string fileBytes() const { return files::readFile(tree.docPath("settings.jsn")).value_or("<none>"); }
    nlohmann::json fileJson() const { return nlohmann::json::parse(enc::unscrambleFile(fileBytes())); }
};

TEST_F(SettingsTest, FirstLaunchCreatesScrambledFile) {
    auto s = make(*compressed);
    s->init();
    ASSERT_TRUE(s->flush());
    ASSERT_TRUE(fileBytes().starts_with("nz"));
    // One init() on an empty tree counts one launch and one save, and key holds the device name
    // handed to the constructor.
    EXPECT_EQ(fileJson(), (nlohmann::json{{"launchTimes", 1}, {"key", "device-1"}, {"sync_ver", 1}}));
    EXPECT_TRUE(alerts.shown.empty());

    auto again = make(*compressed);
    again->init();
    EXPECT_EQ(again->getInt("launchTimes"), 2);
    EXPECT_EQ(again->getInt("sync_ver"), 2);
}

// Pins the exact bytes. A line break follows only a comma between top-level members: the commas
// inside "x,y", inside the text of d and inside [1,2] must stay as they are. The text of d ends in
// a quote and a comma, which a search for that pair of characters would mistake for the end of a
// member.
TEST_F(SettingsTest, FileFormIsCompactWithCrLfBetweenMembers) {
    auto s = make(*plain);
    s->set("a", "x,y\r\nz", true);
    s->set("b", 2.5, true);
    s->set("c", true, true);
    s->set("d", "q\"\\\",", true); // an escaped quote and backslash before a comma in the text
    auto list = Table::make();
    list->push(1);
    list->push(2);
    // The one set that saves, which is why sync_ver is 1 although five values are written.
    s->set("e", list);
    ASSERT_TRUE(s->flush());
    EXPECT_EQ(fileBytes(),
              "{\"a\":\"x,y\\r\\nz\",\r\n\"b\":2.5,\r\n\"c\":true,\r\n\"d\":\"q\\\"\\\\\\\",\",\r\n"
              "\"e\":[1,2],\r\n\"key\":\"device-1\",\r\n\"sync_ver\":1}");
    auto back = make(*plain);
    ASSERT_TRUE(back->loadFrom("settings.jsn"));
    EXPECT_EQ(back->get("a"), Value("x,y\r\nz"));
    EXPECT_EQ(back->get("b"), Value(2.5));
    EXPECT_EQ(back->getStr("d"), "q\"\\\",");
}

TEST_F(SettingsTest, TypedGetters) {
    auto s = make(*plain);
    struct Case {
        Value stored;
        double asInt;
        bool asBool;
        const char* asStr;
    };
    // Text that reads as a number gives that number, while other text and booleans give 0. A
    // number is true only above zero, so 2 is true and -1 is not. Text is true only in the
    // spellings true, True and TRUE, so even "12" is false. A nil value reads as 0, false and
    // empty text.
    for (const auto& c :
         {Case{"12", 12, false, "12"}, Case{"1.5", 1.5, false, "1.5"}, Case{"abc", 0, false, "abc"},
          Case{true, 0, true, "true"}, Case{false, 0, false, "false"}, Case{1.5, 1.5, true, "1.5"},
          Case{"TRUE", 0, true, "TRUE"}, Case{"True", 0, true, "True"}, Case{"true", 0, true, "true"},
          Case{"tRue", 0, false, "tRue"}, Case{"yes", 0, false, "yes"}, Case{0, 0, false, "0"},
          Case{-1, -1, false, "-1"}, Case{2, 2, true, "2"}, Case{Value(), 0, false, ""}}) {
        s->set("k", c.stored, true);
        EXPECT_EQ(s->getInt("k"), c.asInt) << c.stored.toText();
        EXPECT_EQ(s->getBool("k"), c.asBool) << c.stored.toText();
        EXPECT_EQ(s->getBoolStr("k"), c.asBool ? "true" : "false");
        EXPECT_EQ(s->getStr("k"), c.asStr) << c.stored.toText();
    }
    // setInt() doesn't convert text: "5" is stored as 0, although getInt() would have read a
    // stored "5" as 5.
    s->setInt("x", "5", true);
    EXPECT_EQ(s->get("x"), Value(0));
    s->setInt("x", 7, true);
    s->incInt("x", true);
    // A key that doesn't exist counts from 0, so the first decrement gives -1.
    s->decInt("y", true);
    EXPECT_EQ(s->get("x"), Value(8));
    EXPECT_EQ(s->get("y"), Value(-1));
    EXPECT_FALSE(std::filesystem::exists(tree.docPath("settings.jsn"))); // noSave all along
}

TEST_F(SettingsTest, RemovingAKeyAndCountingSaves) {
    auto s = make(*plain);
    s->set("k", 1);
    s->set("j", 2);
    ASSERT_TRUE(s->flush());
    EXPECT_EQ(fileJson()["sync_ver"], 2);
    // Storing nil deletes the key, and the deletion counts as a save like other changes: 2 becomes
    // 3.
    s->set("k", Value());
    ASSERT_TRUE(s->flush());
    EXPECT_FALSE(fileJson().contains("k"));
    EXPECT_EQ(fileJson()["sync_ver"], 3);
    EXPECT_TRUE(s->get("k").isNil());
}

TEST_F(SettingsTest, DebugWritesPlainAndScrambledFilesStillRead) {
    auto debugCfg = testing::makeCfg({{"settings_compressed", "true"}, {"debug", "true"}});
    // The temporary store dies at the end of this statement, so the scrambled file is complete
    // before the next line reads it.
    make(*compressed)->set("from", "earlier run"); // written by the destructor
    ASSERT_TRUE(fileBytes().starts_with("nz"));
    auto s = make(*debugCfg);
    s->init();
    ASSERT_TRUE(s->flush());
    EXPECT_EQ(s->getStr("from"), "earlier run");
    EXPECT_TRUE(fileBytes().starts_with("{"));
    // The earlier run only called set(), so this init() is the first launch counted.
    EXPECT_EQ(fileJson()["launchTimes"], 1);
}

TEST_F(SettingsTest, ClearThenRestartStartsCountingAgain) {
    auto s = make(*compressed);
    s->init();
    s->init();
    s->set("old", 1);
    // clear() drops both counters and saves at once, so the emptied store is on disk with sync_ver
    // 1. The later set() makes it 2 and the restart's init() makes it 3, while launchTimes starts
    // again at 1.
    s->clear();
    ASSERT_TRUE(s->flush());
    EXPECT_EQ(fileJson(), (nlohmann::json{{"key", "device-1"}, {"sync_ver", 1}}));
    s->set("after", "x");
    s.reset();
    auto restarted = make(*compressed);
    restarted->init();
    ASSERT_TRUE(restarted->flush());
    EXPECT_EQ(fileJson(),
              (nlohmann::json{{"key", "device-1"}, {"sync_ver", 3}, {"after", "x"}, {"launchTimes", 1}}));
}

TEST_F(SettingsTest, UnreadableFileIsKeptAsideAndReplaced) {
    std::string good;
    {
        TempTree other;
        MgrSettings s(other.fs(), *compressed, "d", nullptr);
        s.set("progress", "a fairly long text value to cut in half");
        ASSERT_TRUE(s.flush());
        good = *files::readFile(other.docPath("settings.jsn"));
    }
    // Begins with "nz" as a scrambled file does, so the failure has to be noticed while decoding
    // and not from the first characters.
    std::string otherKey = "nz" + enc::encode("{\"a\":1}").substr(1) + "x"; // not our key's output
    struct Case {
        const char* what;
        std::string bytes;
        bool alert;
    };
    // The binary case passes its length, 11, because its first byte is zero and would otherwise
    // end the string at once. The list "[1,2,3]" is valid JSON, so it is set aside without an
    // alert. The deep nesting must end as an ordinary load failure and not exhaust the stack.
    for (const auto& c :
         {Case{"malformed", "{\"a\":", true}, Case{"truncated", good.substr(0, good.size() / 2), true},
          Case{"binary", std::string("\x00\xFF\x13\x80garbage", 11), true}, Case{"other key", otherKey, true},
          Case{"not an object", "[1,2,3]", false},
          Case{"nested 100000 deep", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
               true}}) {
        TempTree t;
        Alerts a;
        TempTree::put(t.docPath("settings.jsn"), c.bytes);
        MgrSettings s(t.fs(), *compressed, "device-1", a.fn());
        s.init();
        ASSERT_TRUE(s.flush());
        EXPECT_EQ(files::readFile(t.docPath("settings.jsn.bad.1")), c.bytes) << c.what;
        auto now = nlohmann::json::parse(enc::unscrambleFile(*files::readFile(t.docPath("settings.jsn"))));
        // Starting over from an unreadable file takes one save more than a first launch without a
        // file, hence sync_ver 2 with launchTimes 1.
        EXPECT_EQ(now, (nlohmann::json{{"key", "device-1"}, {"sync_ver", 2}, {"launchTimes", 1}})) << c.what;
        ASSERT_EQ(a.shown.size(), c.alert ? 1u : 0u) << c.what;
        if (c.alert) {
            EXPECT_EQ(a.shown[0].first, "Error");
            EXPECT_TRUE(a.shown[0].second.starts_with("Saved file load failed\r\n")) << a.shown[0].second;
            // Some detail must follow the fixed heading, but its wording is left open.
            EXPECT_GT(a.shown[0].second.size(), std::string("Saved file load failed\r\n").size());
        }
    }
}

// Each launch moves the older copies up by one number. At the fourth, "{damaged 1" would become
// number 4 and is dropped instead.
TEST_F(SettingsTest, LastThreeDamagedFilesAreKeptNewestFirst) {
    for (int launch = 1; launch <= 4; ++launch) {
        TempTree::put(tree.docPath("settings.jsn"), "{damaged " + std::to_string(launch));
        // The store is destroyed within this statement, so its write is over before the next round
        // plants new damage; a later write would replace the planted bytes.
        make(*plain)->init();
    }
    EXPECT_EQ(files::readFile(tree.docPath("settings.jsn.bad.1")), "{damaged 4");
    EXPECT_EQ(files::readFile(tree.docPath("settings.jsn.bad.2")), "{damaged 3");
    EXPECT_EQ(files::readFile(tree.docPath("settings.jsn.bad.3")), "{damaged 2");
    EXPECT_FALSE(std::filesystem::exists(tree.docPath("settings.jsn.bad.4")));
    EXPECT_EQ(fileJson()["launchTimes"], 1);
}

TEST_F(SettingsTest, FileThatCannotBeReadIsKeptAsideNotOverwritten) {
    // A directory at the file's path exists but can't be read as a file. It must be moved aside
    // whole, with its contents, and raises no alert.
    std::filesystem::create_directories(tree.docPath("settings.jsn") / "inside");
    auto s = make(*plain);
    s->init();
    ASSERT_TRUE(s->flush());
    EXPECT_TRUE(std::filesystem::is_directory(tree.docPath("settings.jsn.bad.1") / "inside"));
    EXPECT_EQ(fileJson()["launchTimes"], 1);
    EXPECT_TRUE(alerts.shown.empty());
}

// Both loads return false but leave different states: a file with the wrong top-level type leaves
// the store untouched, while an absent file empties it.
TEST_F(SettingsTest, LoadFromKeepsStoreWhenNotAnObjectAndEmptiesItWhenMissing) {
    auto s = make(*plain);
    s->set("k", 1, true);
    TempTree::put(tree.docPath("list.jsn"), "[1]");
    EXPECT_FALSE(s->loadFrom("list.jsn"));
    EXPECT_EQ(s->get("k"), Value(1));
    EXPECT_FALSE(s->loadFrom("missing.jsn"));
    EXPECT_TRUE(s->get("k").isNil());
}

TEST_F(SettingsTest, ManyQuickSavesEndWithTheNewestOnDisk) {
    // Through flush() while the store lives, and through its destructor without one.
    for (bool viaFlush : {true, false}) {
        SCOPED_TRACE(viaFlush ? "flush" : "destructor");
        TempTree t;
        std::string last;
        {
            MgrSettings s(t.fs(), *plain, "device-1", nullptr);
            for (int i = 1; i <= 300; ++i)
                s.set("n", i);
            // Taken after the last set(), this is the exact text that the final write must put on
            // disk, including the counter of 300.
            last = s.encodeStore();
            if (viaFlush) {
                ASSERT_TRUE(s.flush());
                EXPECT_EQ(files::readFile(t.docPath("settings.jsn")), last);
                MgrSettings fresh(t.fs(), *plain, "device-1", nullptr);
                fresh.load();
                EXPECT_EQ(fresh.getInt("n"), 300);
            }
        }
        // In the second pass the store's destructor has just run, and it alone had to finish the
        // pending writes.
        EXPECT_EQ(files::readFile(t.docPath("settings.jsn")), last);
        EXPECT_EQ(nlohmann::json::parse(last)["sync_ver"], 300); // every save counted, none lost
    }
}

TEST_F(SettingsTest, LoadReadsWhatWasJustSaved) {
    auto s = make(*plain);
    s->set("k", 1);
    s->load(); // nothing flushed by hand: load waits for the write before reading
    EXPECT_EQ(s->get("k"), Value(1));
    EXPECT_EQ(s->getInt("sync_ver"), 1);
}

TEST_F(SettingsTest, FailedWriteIsReportedAndKeepsCounterAndChangeInMemory) {
    const auto docs = tree.docPath("settings.jsn").parent_path();
    struct Case {
        const char* what;
        std::function<void()> breakIt, repair;
    };
    const Case cases[] = {
        {"a directory where the file goes",
         [&] { std::filesystem::create_directories(docs / "settings.jsn" / "blocker"); },
         [&] { std::filesystem::remove_all(docs / "settings.jsn"); }},
        {"the documents directory replaced by a file",
         [&] {
             std::filesystem::remove_all(docs);
             TempTree::put(docs, "not a directory");
         },
         [&] { std::filesystem::remove(docs); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the whole documents directory, so the first save also has to create it again.
        std::filesystem::remove_all(docs);
        auto s = make(*plain);
        s->set("k", 1);
        ASSERT_TRUE(s->flush());
        // The good file has to go first, because a directory can't be created where a file stands.
        std::filesystem::remove(docs / "settings.jsn");
        c.breakIt();
        s->set("k", 2);
        s->set("k", 3);
        EXPECT_FALSE(s->flush());
        EXPECT_EQ(s->get("k"), Value(3));
        // The two failed saves are taken back together, from 3 to 1, so the counter agrees with
        // the last save that reached the disk. The first good save after the repair then gives 2.
        EXPECT_EQ(s->getInt("sync_ver"), 1); // as if neither save had happened
        EXPECT_FALSE(s->flush()) << "the file still lacks the change";
        EXPECT_FALSE(s->save());
        EXPECT_EQ(s->getInt("sync_ver"), 1);

        c.repair();
        EXPECT_TRUE(s->save());
        EXPECT_TRUE(s->flush());
        EXPECT_EQ(fileJson()["k"], 3);
        EXPECT_EQ(fileJson()["sync_ver"], 2);
    }
}

TEST_F(SettingsTest, TemporaryCopyIsIndentedAndPlain) {
    auto s = make(*compressed);
    s->init();
    // Changed in memory only, so its presence in the copy shows that saveToTemp() writes the store
    // and not the settings file. The copy doesn't count as a save either: sync_ver stays 1.
    s->set("k", "v", true);
    ASSERT_TRUE(s->saveToTemp());
    auto copy = tree.fs().read("settings.jsn", files::Dir::Temporary);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, nlohmann::json::parse(*copy).dump(2));
    EXPECT_EQ(nlohmann::json::parse(*copy),
              (nlohmann::json{{"k", "v"}, {"key", "device-1"}, {"sync_ver", 1}, {"launchTimes", 1}}));
    EXPECT_EQ(s->getInt("sync_ver"), 1);
}

} // namespace
} // namespace bm
