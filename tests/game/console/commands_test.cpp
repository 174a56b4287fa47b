// The console's state and commands on their own: key effects, the 32-byte input, the 42-line
// window, the log and its replay, the history cursor, the command table and cheat mode.
#include <gmock/gmock.h>

#include <map>

#include "src/game/console/console_core.h"

using namespace bm::game;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Keeps in memory what the console stores outside itself. The log and the command history are
// handed out by reference, so the core writes straight into these members; they outlast close()
// and open(), and tests read them directly.
struct FakeHost : ConsoleHost {
    std::optional<std::vector<std::string>> log;
    std::vector<std::string> cmds;
    // The transparent comparator std::less<> lets find() take a string_view without building a
    // std::string first.
    std::map<std::string, bool, std::less<>> settings;
    std::vector<std::string> urls;
    std::vector<long long> rolls;
    bool debug = false;
    int keySounds = 0;

    std::optional<std::vector<std::string>>& consoleHistory() override { return log; }
    std::vector<std::string>& cmdHistoryList() override { return cmds; }
    std::string cfg(std::string_view key) override {
        if (key == "version") return "1.0.0";
        if (key == "appstoreRateURL") return "http://127.0.0.1:8088/rate";
        if (key == "cheatpswd") return "quietfjord";
        return "";
    }
    bool settingTrue(std::string_view key) override {
        auto it = settings.find(key);
        return it != settings.end() && it->second;
    }
    // Switching off erases the key instead of storing false, so a test can check with count() that
    // nothing is left behind.
    void setSetting(std::string_view key, bool on) override {
        if (on)
            settings[std::string(key)] = true;
        else
            settings.erase(std::string(key));
    }
    void setDebug(bool on) override { debug = on; }
    void openURL(const std::string& url) override { urls.push_back(url); }
    long long roll(long long max) override {
        rolls.push_back(max);
        return max; // the highest face: the reply shows which maximum was asked for
    }
    std::vector<std::string> infoLines() override { return {"deviceID: X"}; }
    std::vector<std::string> langLines() override { return {"CN"}; }
    std::string localTime() override { return "Thu Dec 24 21:00:00 2026"; }
    void playKeySound() override { ++keySounds; }
    ConsoleBuilds* builds() override { return nullptr; }
};

// Mirrors the lines as the pop-up's list would.
struct MirrorView : ConsoleCore::View {
    // Built only from the callbacks, never copied from the core, so comparing it with core.lines()
    // reveals a notification that is missing or has a wrong index. changed() indexes without a
    // check and relies on the line having been inserted before.
    std::vector<std::string> shown;
    // Starts at -1, which is neither letter set, so a 0 after opening proves that caseChanged was
    // called.
    int currentCase = -1;
    void inserted(std::size_t i, const std::string& t) override {
        shown.insert(shown.begin() + static_cast<long>(i), t);
    }
    void removed(std::size_t i) override { shown.erase(shown.begin() + static_cast<long>(i)); }
    void changed(std::size_t i, const std::string& t) override { shown[i] = t; }
    void scrollToEnd() override {}
    void scrollToStart() override {}
    void caseChanged(int c) override { currentCase = c; }
};

struct ConsoleTest : ::testing::Test {
    // Must stay above core, which is constructed from it.
    FakeHost host;
    ConsoleCore core{host};
    MirrorView view;
    std::vector<std::string> printed;

    void SetUp() override {
        // Set before open() so that lines recorded during the opening are caught too.
        core.onRecord = [this](const std::string& l) { printed.push_back(l); };
        core.open(&view);
    }
    /// Types text on the keys (letters, digits, space and the signs), then enter.
    void type(const std::string& text, bool enter = true) {
        // Capitals go through their own keys: "HeLLo" presses u_h, e, u_l, u_l, o. Signs are
        // pressed as the bare character, so "roll 2.5" sends "." and not "dot"; were it dropped,
        // the command would become "roll 25" and the table below would fail.
        for (char c : text) {
            if (c == ' ')
                core.press("space");
            else if (std::isupper(static_cast<unsigned char>(c)))
                core.press(std::string("u_") + static_cast<char>(std::tolower(c)));
            else
                core.press(std::string(1, c));
        }
        if (enter) core.press("enter");
    }
    /// The reply lines of one command: what it added between its echo and the new prompt.
    std::vector<std::string> reply(const std::string& command) {
        // Searches backwards for the echo because the same command may have run before. With the
        // lines ">ver", "Version 1.0.0", ">_" the reverse iterator stops at ">ver", its base() is
        // the line after that, and end() - 1 leaves out the prompt, so one line is returned. A
        // reply long enough to push its own echo off the screen gives "<no echo>".
        type(command);
        auto& l = core.lines();
        std::vector<std::string> out(l.begin(), l.end());
        auto echo = std::find(out.rbegin(), out.rend(), ">" + command);
        if (echo == out.rend()) return {"<no echo>"};
        return std::vector<std::string>(echo.base(), out.end() - 1);
    }
};

TEST_F(ConsoleTest, FirstOpeningShowsTheBannerAndReopeningShowsTheSameOutput) {
    EXPECT_THAT(core.lines(), ElementsAre("Thistlecomb System [version 1.0]",
                                          "Type [help] to get more informations.", ">_"));
    type("hello");
    type("ver");
    const std::vector<std::string> before(core.lines().begin(), core.lines().end());
    EXPECT_EQ(before.back(), ">_");
    core.close();
    // A fresh view starts empty, so it can only equal the earlier lines if open() reports each
    // replayed line to it.
    MirrorView again;
    core.open(&again);
    EXPECT_THAT(core.lines(), ElementsAreArray(before));
    EXPECT_EQ(again.shown, before);
    EXPECT_EQ(again.currentCase, 0);
}

TEST_F(ConsoleTest, CommandTable) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"Nothing was changed."}},
        {"hello", {"Hello friend."}},
        {"HeLLo", {"Hello friend."}},
        {"dir", {"There is no file for DIR."}},
        {"ls", {"There is no file for ls."}},
        {"fuck", {"#!%f!@$%@#!*@#*)!~$."}},
        {"ver", {"Version 1.0.0"}},
        {"connect", {"The server is sleeping..."}},
        {"reset", {":) Just kidding. Your data is protected. I cannot delete them."}},
        {"time", {"Thu Dec 24 21:00:00 2026"}},
        {"info", {"deviceID: X"}},
        {"lang", {"CN"}},
        {"debug on", {"debug on"}},
        {"debug maybe", {}},
        {"rate", {"Go rate, go go."}},
        {"roll 6", {"You rolled 6"}},
        {"roll", {"You rolled 100"}},
        {"roll 0", {"Usage: roll [max] --max is a whole number from 1 to 9007199254740992."}},
        {"roll 2.5", {"Usage: roll [max] --max is a whole number from 1 to 9007199254740992."}},
        {"roll -3", {"Usage: roll [max] --max is a whole number from 1 to 9007199254740992."}},
        {"roll x", {"Usage: roll [max] --max is a whole number from 1 to 9007199254740992."}},
        {"roll 99999999999999999999",
         {"Usage: roll [max] --max is a whole number from 1 to 9007199254740992."}},
        {"digahole", {"There is no ground to dig in this game."}},
        {"takeredpill", {"There are no pills in this game."}},
        {"cs", {"There is no such thing in this game."}},
        {"Jump 2", {"\"Jump 2\" is not recognized as internal or external command."}},
        {"  hello   there ", {"Hello friend."}},
        {" ", {"Nothing was changed."}},
    };
    // One console runs the whole table in order, so state carries over: "debug maybe" comes after
    // "debug on" and must not switch debugging off again, which the check after the loop relies
    // on.
    for (const auto& [command, want] : cases)
        EXPECT_EQ(reply(command), want) << '"' << command << '"';
    EXPECT_TRUE(host.debug);
    EXPECT_THAT(host.urls, ElementsAre("http://127.0.0.1:8088/rate"));
    // Seven roll commands but two rolls: a missing maximum becomes 100, and the five bad arguments
    // are refused before the host is asked.
    EXPECT_THAT(host.rolls, ElementsAre(6, 100));
    EXPECT_EQ(host.cmds.front(), ""); // the empty command is in the history too
}

TEST_F(ConsoleTest, HelpInAnyCaseAndWithMoreWords) {
    auto help = reply("help");
    ASSERT_EQ(help.size(), 9u);
    EXPECT_EQ(help.front(), "Help Information");
    EXPECT_EQ(help.back(), "ver --Display version of game.");
    EXPECT_EQ(reply("HELP"), help);
    EXPECT_EQ(reply("Help me"), help);
}

TEST_F(ConsoleTest, KeysTypeTheirSignsAndTheInputStopsAt32Bytes) {
    // Go by the expected text and not the key names: "slash" types a backslash and "backslant" a
    // forward slash.
    for (const char* k : {"slash", "backslant", "colon", "sub", "comma", "dot", "space", "at", "u_q", "7"})
        core.press(k);
    EXPECT_EQ(core.input(), "\\/:-,. @Q7");
    EXPECT_EQ(core.lines().back(), ">\\/:-,. @Q7_");
    core.press("backspace");
    EXPECT_EQ(core.input(), "\\/:-,. @Q");
    // The input holds 9 bytes here, so 23 of the 40 presses fit before the limit of 32 and the
    // other 17 are ignored.
    for (int i = 0; i < 40; ++i)
        core.press("x");
    EXPECT_EQ(core.input().size(), 32u);
    EXPECT_EQ(core.lines().back(), ">" + core.input() + "_");
    for (int i = 0; i < 40; ++i)
        core.press("backspace");
    core.press("backspace"); // on an empty input
    EXPECT_EQ(core.lines().back(), ">_");
    // Each press makes a sound, even one that changes nothing: 10 keys, 1 backspace, 40 times x,
    // including those refused, and 41 backspaces, 9 of them on an empty input.
    EXPECT_EQ(host.keySounds, 10 + 1 + 40 + 41);
}

TEST_F(ConsoleTest, ShiftSwitchesTheLetterSetUntilPressedAgain) {
    core.press("shift");
    EXPECT_EQ(core.currentCase(), 1);
    EXPECT_EQ(view.currentCase, 1);
    core.press("u_a");
    core.press("u_b");
    // If typing a letter had already ended the capitals, this press would turn them on again and
    // the view would show 1.
    core.press("shift");
    EXPECT_EQ(view.currentCase, 0);
    // Leaves capitals on before closing; otherwise the 0 after reopening would prove nothing.
    core.press("shift");
    core.close();
    core.open(&view);
    EXPECT_EQ(core.currentCase(), 0); // every opening starts with lowercase
    EXPECT_EQ(view.currentCase, 0);
}

TEST_F(ConsoleTest, HardwareKeyboardTypesAsciiAndDropsTheRest) {
    // The two non-ASCII characters take several bytes in UTF-8 and must vanish whole, with no
    // stray byte left. The tab is dropped as well, although it is ASCII, while the space stays.
    core.typeText("Ab c:\\/中é@9\t");
    EXPECT_EQ(core.input(), "Ab c:\\/@9");
}

TEST_F(ConsoleTest, HistoryWalksFromNewestToOldestThenWraps) {
    core.history(); // nothing yet
    EXPECT_EQ(core.lines().back(), ">_");
    type("a");
    type("b");
    type("c");
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        core.history();
        seen.push_back(core.lines().back());
    }
    EXPECT_THAT(seen, ElementsAre(">c_", ">b_", ">a_", ">c_"));
    // Running a recalled command appends it again, so the history may hold duplicates.
    core.press("enter"); // the recalled command runs
    EXPECT_THAT(host.cmds, ElementsAre("a", "b", "c", "c"));
    // The last recall stood on the newest "c", so without the reset the next step back would give
    // "b".
    core.history();
    EXPECT_EQ(core.lines().back(), ">c_"); // a submit puts the cursor on the newest again
}

TEST_F(ConsoleTest, The43rdLineTakesTheOldestOffTheScreenButNotOffTheLog) {
    for (int i = 0; i < 5; ++i)
        type("help"); // 5 x (echo + 9 replies) + banner 2 + prompt
    // 53 lines were produced, 2 of banner, 5 x 10 of commands and 1 prompt, so the 11 oldest have
    // left the screen while the log keeps all 53.
    EXPECT_EQ(core.lines().size(), ConsoleCore::kMaxLines);
    EXPECT_EQ(view.shown.size(), ConsoleCore::kMaxLines);
    EXPECT_EQ(core.lines().back(), ">_");
    EXPECT_EQ(host.log->front(), "Thistlecomb System [version 1.0]");
    EXPECT_EQ(host.log->size(), 2u + 5 * 10 + 1);
    // Reopening replays the end of the log: the same 42 lines.
    const std::vector<std::string> before(core.lines().begin(), core.lines().end());
    core.close();
    core.open(&view);
    EXPECT_THAT(core.lines(), ElementsAreArray(before));
}

TEST_F(ConsoleTest, ClearEmptiesTheScreenAndTheLog) {
    type("help");
    type("clear");
    EXPECT_THAT(core.lines(), ElementsAre(">_"));
    // The log's single entry is the open input line. It is stored as plain text, without the ">"
    // and "_" that the screen puts around it.
    EXPECT_THAT(*host.log, ElementsAre(""));
    type("ver");
    core.close();
    core.open(&view);
    // The banner does not return after a clear: reopening replays only what was logged since.
    EXPECT_THAT(core.lines(), ElementsAre(">ver", "Version 1.0.0", ">_"));
}

TEST_F(ConsoleTest, CheatModeNeedsThePasswordInAnyCase) {
    EXPECT_THAT(reply("cheat god 1"), ElementsAre("Cheat mode is not available."));
    // Takes the line just above the prompt. reply() would not do for cheaton, because it looks for
    // the command as typed and the echo does not show the password.
    auto lastReply = [this] { return core.lines()[core.lines().size() - 2]; };
    type("cheaton wrong");
    EXPECT_EQ(lastReply(), "Password is invalid.");
    type("cheaton");
    EXPECT_EQ(lastReply(), "Password is invalid.");
    EXPECT_FALSE(host.settingTrue("cheatmode"));
    type("cheaton QuietFjord");
    EXPECT_EQ(lastReply(), "Cheat mode is turned on.");
    EXPECT_TRUE(host.settingTrue("cheatmode"));
    EXPECT_THAT(reply("cheat god 1"), ElementsAre("You are god now."));
    EXPECT_TRUE(host.settingTrue("god"));
    // A bad value leaves the setting alone, so god is still on until the 0 below erases it.
    EXPECT_THAT(reply("cheat god x"), ElementsAre("Params are not correct."));
    EXPECT_THAT(reply("cheat god"), ElementsAre("Params are not correct."));
    EXPECT_THAT(reply("cheat god 0"), ElementsAre("You are mortal now."));
    EXPECT_FALSE(host.settings.count("god"));
    EXPECT_THAT(reply("cheat gold 100"), ElementsAre("This game has no gold."));
    EXPECT_THAT(reply("cheat exp 5"), ElementsAre("This game has no exp."));
    EXPECT_THAT(reply("cheat dragon 1"), ElementsAre("Params are not correct."));
    EXPECT_THAT(reply("cheatoff"), ElementsAre("Cheat mode is turned off."));
    EXPECT_FALSE(host.settings.count("cheatmode"));
    EXPECT_THAT(reply("cheat gold 1"), ElementsAre("Cheat mode is not available."));
}

TEST_F(ConsoleTest, ThePasswordReachesNeitherTheLogNorTheHistoryNorTheScreen) {
    type("cheaton  quietfjord");
    for (const auto& l : *host.log)
        EXPECT_EQ(l.find("quietfjord"), std::string::npos) << l;
    for (const auto& l : printed)
        EXPECT_EQ(l.find("quietfjord"), std::string::npos) << l;
    for (const auto& l : core.lines())
        EXPECT_EQ(l.find("quietfjord"), std::string::npos) << l;
    // Ten stars stand for the ten letters and both spaces survive, so the text is masked in place.
    // The check for cheatmode below shows that the command itself still got the real password.
    EXPECT_THAT(host.cmds, ElementsAre("cheaton  **********"));
    EXPECT_TRUE(host.settingTrue("cheatmode"));
}

TEST_F(ConsoleTest, LetterTableListsEachEntryWithItsBytes) {
    type("t");
    // More lines than the screen holds: the log has them all, after the echo.
    const auto& log = *host.log;
    auto echo = std::find(log.begin(), log.end(), ">t");
    ASSERT_NE(echo, log.end());
    // Skips the echo in front and the open input line at the end of the log.
    std::vector<std::string> t(echo + 1, log.end() - 1);
    ASSERT_EQ(t.size(), 57u);
    EXPECT_EQ(t[0], "a(1) - 97,#");
    // The number in brackets is the length in bytes and the rest are the UTF-8 bytes in decimal: ā
    // is C4 81 in hex, hence 196,129.
    EXPECT_EQ(t[31], "ā(2) - 196,129");
    EXPECT_EQ(t[55], "ǜ(2) - 199,156");
    EXPECT_EQ(t[56], "ǜ");
}

} // namespace
