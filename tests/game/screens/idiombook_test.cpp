// The idiom book over the shipped dictionary on a headless App: the history recorded by the
// learning store listed with the dictionary's readings and meanings, the two orders, the search by
// characters and pinyin initials from the on-screen keys, an idiom's card with its sayings, and
// the idiom read aloud syllable by syllable on the voice channel.
#include "platform/widgets/text_field.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/data/learn_store.h"
#include "src/game/dict/dict_db.h"
#include "src/game/dict/mgr_game_questions.h"
#include "src/game/screens/idiom_book.h"
#include "src/game/screens/scn_idiombook.h"
#include "tests/game/screens/screens_fixture.h"

#include <algorithm>
#include <set>

using namespace bm;
using namespace bm::game;
using namespace bm::game::testing;

namespace {

std::vector<std::string> column(App& app, const std::string& sql) {
    std::vector<std::string> out;
    auto st = app.game().db->db().prepare(sql);
    while (st.step() == dict::kRow)
        out.push_back(st.text(0));
    return out;
}

struct IdiombookTest : ScreensTest {
    /// Askable idioms, in the order they were answered; every third one was missed.
    std::vector<std::string> met;

    ScnIdiombook* scene() { return dynamic_cast<ScnIdiombook*>(composer().getScene(ScnIdiombook::kName)); }

    void launchBook(int count, const std::vector<std::string>& extra = {}, bool voice = false) {
        launch("scn_mainmenu", [&](App& a) {
            met =
                column(a, "SELECT word FROM idiom WHERE well = 1 AND length(word) = 4 ORDER BY rowid LIMIT " +
                              std::to_string(count));
            met.insert(met.end(), extra.begin(), extra.end());
            LearnStore store(a.settings());
            for (std::size_t i = 0; i < met.size(); ++i)
                store.recordAnswer(met[i], i % 3 != 0);
            a.settings().set("policy.accept", true);
            if (voice) a.settings().set("learn.voice", true);
        });
        ASSERT_TRUE(reach("scn_mainmenu"));
        stepMs(400);
        ASSERT_TRUE(tap("btnIdiombook"));
        ASSERT_TRUE(reach(ScnIdiombook::kName));
    }
    /// The words of the list once every row is built (a batch a frame).
    std::vector<std::string> listedWords() {
        step(int(ScnIdiombook::kMaxRows / ScnIdiombook::kRowsPerBatch) + 2);
        std::vector<std::string> out;
        auto* l = scene()->list();
        for (int i = 0; l && i < l->count(); ++i)
            out.push_back(text(tui::element(l->layerItems[std::size_t(i)].get()), "lblWord"));
        return out;
    }
    static std::string text(TuiElement* t, const char* id) {
        auto* l = t ? t->tui_all<UiLabel>(id) : nullptr;
        return l ? l->getText() : "";
    }
    std::string shown(const char* id) { return text(topTree(), id); }
    /// A label of the card (the rows carry labels of the same ids).
    std::string onCard(const char* id) { return text(tui::element(element("layerCard")), id); }
    void type(const std::string& letters) {
        for (char c : letters) {
            ASSERT_TRUE(tap(std::string("key_") + c)) << c;
            step(2);
        }
    }
    /// Taps list row i (from 0) of the current view.
    bool tapRow(int i) {
        auto* l = scene()->list();
        if (!l || i >= l->count()) return false;
        auto* row = tui::element(l->layerItems[std::size_t(i)].get());
        auto b = row->tui_all("pnl")->contentBounds();
        platform().tap((b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2);
        step(2);
        return true;
    }
};

} // namespace

TEST(IdiomBookModel, SyllableNamesFollowTheRecordings) {
    const std::pair<const char*, const char*> cases[] = {
        {"shùn", "shun4"}, {"yī", "yi1"}, {"lǘ", "lv2"}, {"nǚ", "nv3"}, {"lüè", "lve4"},
        {"de", "de5"},     {"ǎi", "ai3"}, {"ér", "er2"}, {"", ""},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(syllableName(in), want) << in;
    EXPECT_EQ(voiceSyllables(" yī  fān fēng shùn "),
              (std::vector<std::string>{"yi1", "fan1", "feng1", "shun4"}));
    EXPECT_EQ(readingInitials("ē yú féng yíng"), "eyfy");
    EXPECT_EQ(readingInitials("lǜ shuǐ qīng shān"), "lsqs");
}

TEST(IdiomBookModel, SearchMatchesARunOfCharactersAndInitials) {
    BookEntry e;
    e.stat.word = "一帆风顺";
    e.initials = "yffs";
    const std::pair<const char*, bool> cases[] = {
        {"", true},     {"  ", true},   {"一", true},     {"风顺", true},  {"一风", false}, // not consecutive
        {"yffs", true}, {"YF", true},   {"fs", true},     {"sf", false},   {"一f", true},   // mixed
        {"帆f", true},  {"帆s", false}, {"yffsx", false}, {"顺风", false}, {"y f", true},   // spaces ignored
        {"x", false},
    };
    for (const auto& [q, want] : cases)
        EXPECT_EQ(matchesQuery(e, q), want) << q;
}

TEST(IdiomBookModel, OrdersByRecencyOrByMistakesWithStableTies) {
    std::vector<BookEntry> entries(4);
    const std::tuple<const char*, int, long long> rows[] = {
        {"甲甲甲甲", 0, 4}, {"乙乙乙乙", 2, 1}, {"丙丙丙丙", 2, 3}, {"丁丁丁丁", 1, 3}};
    for (std::size_t i = 0; i < 4; ++i) {
        entries[i].stat.word = std::get<0>(rows[i]);
        entries[i].stat.wrong = std::get<1>(rows[i]);
        entries[i].stat.lastSeen = std::get<2>(rows[i]);
    }
    auto words = [](const std::vector<const BookEntry*>& v) {
        std::vector<std::string> out;
        for (auto* e : v)
            out.push_back(e->stat.word);
        return out;
    };
    // Equal recency falls back to the word, so a rebuilt list keeps its order.
    EXPECT_EQ(words(bookView(entries, "", BookSort::Recent)),
              (std::vector<std::string>{"甲甲甲甲", "丁丁丁丁", "丙丙丙丙", "乙乙乙乙"}));
    EXPECT_EQ(words(bookView(entries, "", BookSort::Mistakes)),
              (std::vector<std::string>{"丙丙丙丙", "乙乙乙乙", "丁丁丁丁", "甲甲甲甲"}));
    EXPECT_EQ(words(bookView(entries, "丙", BookSort::Mistakes)), (std::vector<std::string>{"丙丙丙丙"}));
}

TEST_F(IdiombookTest, ListsEveryIdiomMetWithTheDictionarysReadingAndCounts) {
    launchBook(30);
    ASSERT_NE(scene(), nullptr);
    ASSERT_EQ(met.size(), 30u);
    stepMs(500);
    // Most recent first: the reverse of the answering order.
    std::vector<std::string> recent(met.rbegin(), met.rend());
    EXPECT_EQ(listedWords(), recent);
    EXPECT_EQ(shown("lblCount"), "30个");
    EXPECT_FALSE(visible("lblEmpty"));

    // Each row: the dictionary's reading, counts and mark, read back from the store independently.
    auto* l = scene()->list();
    for (int i = 0; i < l->count(); ++i) {
        auto* row = tui::element(l->layerItems[std::size_t(i)].get());
        const std::string word = text(row, "lblWord");
        auto reading = column(*app, "SELECT pinyin FROM idiom WHERE word = '" + word + "'");
        ASSERT_EQ(reading.size(), 1u) << word;
        EXPECT_EQ(text(row, "lblReading"), reading[0]);
        const bool missed = (std::find(met.begin(), met.end(), word) - met.begin()) % 3 == 0;
        EXPECT_EQ(text(row, "lblStats"), missed ? "对0 错1" : "对1 错0") << word;
        EXPECT_EQ(text(row, "lblMark"), missed ? "学习中" : "已认识") << word;
    }

    // By mistakes: the ten missed ones first, each group most recent first.
    ASSERT_TRUE(tap("btnSortMistakes"));
    step(2);
    EXPECT_TRUE(visible("btnSortMistakesOn"));
    EXPECT_FALSE(visible("btnSortRecentOn"));
    auto words = listedWords();
    ASSERT_EQ(words.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        const auto pos = std::find(met.begin(), met.end(), words[std::size_t(i)]) - met.begin();
        EXPECT_EQ(pos % 3 == 0, i < 10) << i;
    }
    ASSERT_TRUE(tap("btnQuit"));
    EXPECT_TRUE(reach("scn_mainmenu"));
}

TEST_F(IdiombookTest, TheLetterKeysSearchByInitialsAndCharactersNarrowToo) {
    launchBook(30);
    // The keys show once the search field is focused.
    EXPECT_FALSE(visible("layerKeys"));
    ASSERT_TRUE(tap("txtSearch"));
    step(2);
    ASSERT_TRUE(visible("layerKeys"));

    // The first met idiom's first two initials, from the dictionary's own column.
    const auto abbr = column(*app, "SELECT abbreviation FROM idiom WHERE word = '" + met[0] + "'");
    ASSERT_EQ(abbr.size(), 1u);
    const std::string q = abbr[0].substr(0, 2);
    type(q);
    EXPECT_EQ(scene()->query, q);
    EXPECT_FALSE(visible("lblHint"));
    std::set<std::string> want;
    for (const auto& w : met) {
        auto a = column(*app, "SELECT abbreviation FROM idiom WHERE word = '" + w + "'");
        if (!a.empty() && a[0].find(q) != std::string::npos) want.insert(w);
    }
    auto got = listedWords();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
    EXPECT_TRUE(want.count(met[0]));
    EXPECT_EQ(shown("lblCount"), std::to_string(want.size()) + "个");

    // Characters come from the system's text input into the same field.
    ASSERT_TRUE(tap("btnKeyClear"));
    step(2);
    const std::string ch = TinyUtils::utf8_str2Tab(met[1])[0];
    auto* field = dynamic_cast<TuiInputText*>(element("txtSearch"))->field();
    field->insertText(ch);
    step(2);
    for (const auto& w : listedWords())
        EXPECT_NE(w.find(ch), std::string::npos) << w;
    EXPECT_FALSE(listedWords().empty());

    // Nothing matches: the empty line says so; deleting the letter brings the list back.
    type("q");
    type("q");
    EXPECT_TRUE(listedWords().empty());
    EXPECT_TRUE(visible("lblEmpty"));
    EXPECT_EQ(shown("lblEmpty"), "没有找到这个成语");
    ASSERT_TRUE(tap("btnKeyBack"));
    step(2);
    ASSERT_TRUE(tap("btnKeyBack"));
    step(2);
    EXPECT_EQ(scene()->query, ch);
    EXPECT_FALSE(listedWords().empty());
    ASSERT_TRUE(tap("btnKeyDone"));
    step(2);
    EXPECT_FALSE(visible("layerKeys"));
}

TEST_F(IdiombookTest, AnEmptyBookSaysSo) {
    launchBook(0);
    EXPECT_TRUE(listedWords().empty());
    EXPECT_TRUE(visible("lblEmpty"));
    EXPECT_EQ(shown("lblEmpty"), "还没有遇到过成语");
    EXPECT_EQ(shown("lblCount"), "0个");
}

TEST_F(IdiombookTest, TappingAnIdiomOpensItsCardWithItsSayings) {
    // An idiom that ends a two-part saying.
    std::vector<std::string> withSaying;
    {
        launch("scn_mainmenu");
        withSaying =
            column(*app, "SELECT idiom.word FROM xiehouyu JOIN idiom ON idiom.word = xiehouyu.answer "
                         "WHERE idiom.well = 1 AND length(idiom.word) = 4 ORDER BY xiehouyu.rowid LIMIT 1");
        fresh();
    }
    ASSERT_EQ(withSaying.size(), 1u);
    launchBook(5, withSaying);
    stepMs(300);
    EXPECT_FALSE(visible("layerCard"));
    ASSERT_TRUE(tapRow(0)); // the most recent: the idiom with the saying
    ASSERT_TRUE(visible("layerCard"));
    const std::string word = withSaying[0];
    EXPECT_EQ(scene()->cardWord, word);
    EXPECT_EQ(onCard("lblWord"), word);
    auto riddle = column(*app, "SELECT riddle FROM xiehouyu WHERE answer = '" + word + "' ORDER BY rowid");
    ASSERT_FALSE(riddle.empty());
    EXPECT_NE(onCard("lblSayings").find(riddle[0] + "——" + word), std::string::npos) << onCard("lblSayings");
    auto meaning = column(*app, "SELECT explanation FROM idiom WHERE word = '" + word + "'");
    EXPECT_EQ(onCard("lblMeaning"), meaning.at(0));
    EXPECT_EQ(onCard("lblStats"), "答对 1 次 · 答错 0 次");
    // Read-aloud is off by default: no button.
    EXPECT_FALSE(visible("btnVoice"));
    ASSERT_TRUE(tap("btnCardClose"));
    step(2);
    EXPECT_FALSE(visible("layerCard"));
    EXPECT_EQ(scene()->cardWord, "");

    // An idiom without sayings shows none.
    ASSERT_TRUE(tapRow(1));
    EXPECT_EQ(onCard("lblSayings"), " ");
}

TEST_F(IdiombookTest, TheCardReadsTheIdiomAloudSyllableBySyllableOnTheVoiceChannel) {
    launchBook(3, {}, true);
    stepMs(300);
    ASSERT_TRUE(tapRow(0));
    const std::string word = scene()->cardWord;
    ASSERT_TRUE(visible("btnVoice")) << word;
    const auto reading = column(*app, "SELECT pinyin FROM idiom WHERE word = '" + word + "'").at(0);
    const auto syllables = voiceSyllables(reading);
    ASSERT_EQ(syllables.size(), 4u);

    const std::size_t before = app->mixer().played().size();
    ASSERT_TRUE(tap("btnVoice"));
    stepMs(6000);
    std::vector<audio::PlayRecord> voice;
    for (std::size_t i = before; i < app->mixer().played().size(); ++i)
        if (app->mixer().played()[i].channel == MgrAudio::kVoiceChannel)
            voice.push_back(app->mixer().played()[i]);
    ASSERT_EQ(voice.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(voice[i].name, "res/audio/voice/" + syllables[i] + ".mp3");
        if (i == 0) continue;
        // The next syllable starts only after the previous one has ended and the gap has passed.
        const double len = app->mixer().loadSound(voice[i - 1].name, files::Dir::Resource).durationMs();
        ASSERT_GT(len, 100);
        EXPECT_GE(double(voice[i].atMs - voice[i - 1].atMs), len + MgrAudio::kVoiceGapMs - 1) << i;
        EXPECT_LT(double(voice[i].atMs - voice[i - 1].atMs), len + MgrAudio::kVoiceGapMs + 60) << i;
    }
    EXPECT_FALSE(app->audio().voicePlaying());
}

TEST_F(IdiombookTest, AReadingIsReplacedOrStoppedWholeAndNeverPlaysInPart) {
    launchBook(1, {}, true);
    auto& audio = app->audio();
    auto& mixer = app->mixer();
    auto voiceCount = [&](std::size_t from) {
        int n = 0;
        for (std::size_t i = from; i < mixer.played().size(); ++i)
            n += mixer.played()[i].channel == MgrAudio::kVoiceChannel;
        return n;
    };
    // A second reading mid-way: the first one's remaining syllables never play.
    std::size_t from = mixer.played().size();
    ASSERT_TRUE(audio.playVoice({"yi1", "fan1", "feng1", "shun4"}));
    stepMs(100);
    ASSERT_TRUE(audio.playVoice({"ma3", "dao4"}));
    stepMs(5000);
    EXPECT_EQ(voiceCount(from), 3);
    EXPECT_EQ(mixer.played().back().name, "res/audio/voice/dao4.mp3");

    // Effects stopped (leaving a screen) stop the reading too.
    from = mixer.played().size();
    ASSERT_TRUE(audio.playVoice({"yi1", "fan1", "feng1", "shun4"}));
    stepMs(100);
    audio.stopSound();
    EXPECT_FALSE(audio.voicePlaying());
    stepMs(3000);
    EXPECT_EQ(voiceCount(from), 1);

    // Leaving the game ends the reading; nothing of it plays on return.
    from = mixer.played().size();
    ASSERT_TRUE(audio.playVoice({"yi1", "fan1", "feng1", "shun4"}));
    stepMs(100);
    audio.onSystemCall(app::SystemEvent::Suspend);
    EXPECT_FALSE(audio.voicePlaying());
    stepMs(2000);
    audio.onSystemCall(app::SystemEvent::Resume);
    stepMs(2000);
    EXPECT_EQ(voiceCount(from), 1);

    // A syllable without a recording (the package's ao4 is not one): nothing at all plays.
    from = mixer.played().size();
    EXPECT_FALSE(audio.hasVoice({"yi1", "ao4"}));
    EXPECT_FALSE(audio.playVoice({"yi1", "ao4"}));
    stepMs(2000);
    EXPECT_EQ(voiceCount(from), 0);

    // Effects switched off: silence.
    app->settings().set("Settings.Sound", 0);
    EXPECT_FALSE(audio.playVoice({"yi1"}));

    // An effect never takes the voice channel.
    app->settings().set("Settings.Sound", 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(audio.playSound(i == 0 ? "button" : i == 1 ? "click" : "hit"), MgrAudio::kVoiceChannel);
}

TEST_F(IdiombookTest, AnIdiomWithAnUnrecordedSyllableOffersNoReading) {
    std::vector<std::string> odd;
    {
        launch("scn_mainmenu");
        odd = column(*app, "SELECT word FROM idiom WHERE well = 1 AND length(word) = 4 AND "
                           "(' ' || pinyin || ' ') LIKE '% ào %' LIMIT 1");
        fresh();
    }
    ASSERT_EQ(odd.size(), 1u);
    launchBook(0, odd, true);
    stepMs(300);
    ASSERT_TRUE(tapRow(0));
    EXPECT_EQ(scene()->cardWord, odd[0]);
    EXPECT_FALSE(visible("btnVoice"));
    EXPECT_FALSE(readIdiomAloud(*app, odd[0]));
}

TEST_F(IdiombookTest, ALongBookBuildsAScreenfulAtOnceAndStopsAtTheRowCap) {
    launchBook(int(ScnIdiombook::kMaxRows) + 30);
    scene()->setQuery("");
    // A screenful at once, the rest a batch per frame, never more than the cap.
    EXPECT_EQ(scene()->list()->count(), int(ScnIdiombook::kRowsPerBatch));
    step(2);
    EXPECT_EQ(scene()->list()->count(), int(3 * ScnIdiombook::kRowsPerBatch));
    EXPECT_EQ(listedWords().size(), ScnIdiombook::kMaxRows);
    // The count says how many match, past the cap too.
    EXPECT_EQ(shown("lblCount"), std::to_string(ScnIdiombook::kMaxRows + 30) + "个");
}
