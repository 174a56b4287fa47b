/*
 * Checks the audio manager against a headless mixer, with no sound device and no real waiting. The
 * fixture builds the manager on real settings, resources and log, and keeps the time in one
 * variable that advance() moves for manager and mixer alike. The tests then read the mixer's
 * record of plays and the state of its channels. System events are sent by calling the handler
 * that the manager registered. Two derived fixtures repeat this with one configuration flag
 * switched on.
 */
#include <gtest/gtest.h>

#include "platform/app/input.h"
#include "platform/audio/audio.h"
#include "platform/core/console.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

using Kind = audio::PlayRecord::Kind;

// The shipped music and effects, played on the headless mixer's virtual clock.
class AudioTest : public ::testing::Test {
  protected:
    // The flags come in through the constructor because the members below are built from *cfg,
    // long before SetUp() runs.
    explicit AudioTest(std::initializer_list<std::pair<const char*, const char*>> cfgBools = {})
        : cfg(testing::makeCfg(cfgBools)) {}

    // Members are built in this order, and later ones take references to earlier ones, so the
    // order must stay: audio comes last and is destroyed first, while the mixer and settings it
    // uses still exist.
    testing::TempTree data;
    files::FileSystem fs{files::Roots::underDataDir(BM_SOURCE_DIR, data.root())};
    std::unique_ptr<Cfg> cfg;
    MgrSettings settings{fs, *cfg, "device-1", nullptr};
    SpTools sp{fs, *cfg, "Linux", false};
    Log log{*cfg, fs, "Linux", [] { return std::int64_t{0}; }};
    std::unique_ptr<audio::Mixer> mixer = audio::createMixer(audio::Backend::Headless, fs);
    MgrRes res{fs, sp, log, mixer.get(), [] { return std::string("zh"); }};
    double now = 1000;
    // Declared before audio, whose registration callback writes to it.
    MgrAudio::SystemHandler systemHandler;
    MgrAudio audio{*cfg,
                   settings,
                   log,
                   res,
                   *mixer,
                   [this] { return now; },
                   [this](MgrAudio::SystemHandler h) { systemHandler = std::move(h); }};

    void SetUp() override {
        ASSERT_TRUE(mixer->ready()) << mixer->lastError();
        audio.init();
    }
    // Moves both clocks together: the manager reads now through its callback, and the mixer is
    // brought to the same moment, so advance(50) from the start puts both at 1050.
    void advance(double ms) {
        now += ms;
        mixer->update(static_cast<std::int64_t>(now));
    }
    // Keeps the order of the record and its repeats, so a restarted piece appears twice.
    std::vector<std::string> playedNames(Kind kind) const {
        std::vector<std::string> out;
        for (const auto& r : mixer->played())
            if (r.kind == kind) out.push_back(r.name);
        return out;
    }
    using Names = std::vector<std::string>;
};

TEST_F(AudioTest, InitDefaultsSwitchesReservesMusicChannelAndHooksSystemEvents) {
    EXPECT_EQ(settings.get("Settings.Music"), Value(1));
    EXPECT_EQ(settings.get("Settings.Sound"), Value(1));
    EXPECT_EQ(mixer->reservedChannels(), MgrAudio::kVoiceChannel); // the music's and the voice's
    EXPECT_TRUE(systemHandler);
    EXPECT_EQ(audio.musicId(), "");
    EXPECT_FALSE(audio.resumeMusic());

    settings.set("Settings.Music", 0);
    // A second manager on the same settings shows what init() does with a stored 0. Its event hook
    // is null, so init() must also manage without one.
    MgrAudio again(
        *cfg, settings, log, res, *mixer, [] { return 0.0; }, nullptr);
    again.init();
    EXPECT_EQ(settings.get("Settings.Music"), Value(0)); // an existing choice is kept
}

TEST_F(AudioTest, MusicStartsOnceOnChannelOneLooped) {
    audio.playMusic("mainmenu");
    audio.playMusic("mainmenu");
    ASSERT_EQ(playedNames(Kind::Music), Names{"res/audio/bgm_mainmenu.mp3"});
    EXPECT_EQ(mixer->played()[0].channel, 1);
    EXPECT_LT(mixer->played()[0].loops, 0);
    audio.playMusic("bg");
    EXPECT_EQ(playedNames(Kind::Music), (Names{"res/audio/bgm_mainmenu.mp3", "res/audio/bgm_bg.mp3"}));
    EXPECT_TRUE(mixer->isPlaying(1));

    // Stopping drops the handle but keeps the id. That is why playMusic("bg") then counts as a
    // repeat, and only resumeMusic() adds the third record.
    audio.stopMusic();
    EXPECT_FALSE(mixer->isActive(1));
    EXPECT_FALSE(audio.hasMusicHandle());
    audio.playMusic("bg"); // still the current id: nothing
    EXPECT_EQ(playedNames(Kind::Music).size(), 2u);
    EXPECT_TRUE(audio.resumeMusic());
    EXPECT_EQ(playedNames(Kind::Music).size(), 3u);
    EXPECT_EQ(audio.musicId(), "bg");
}

TEST_F(AudioTest, MusicOffKeepsTheIdButPlaysNothing) {
    settings.set("Settings.Music", 0);
    audio.playMusic("bg");
    EXPECT_EQ(audio.musicId(), "bg");
    // Switching back on starts nothing by itself, and "bg" is already the current id, so the piece
    // is first heard through resumeMusic().
    settings.set("Settings.Music", 1);
    audio.playMusic("bg");
    EXPECT_TRUE(playedNames(Kind::Music).empty());
    EXPECT_TRUE(audio.resumeMusic());
    EXPECT_EQ(playedNames(Kind::Music), Names{"res/audio/bgm_bg.mp3"});

    // Only the number 0 switches off.
    settings.set("Settings.Sound", "0");
    EXPECT_NE(audio.playSound("button"), 0);
}

TEST_F(AudioTest, EffectsAreThrottledPerIdFor80Ms) {
    // Accepted at 1000. The tries at 1050 and 1080 are dropped and the one at 1081 is accepted, so
    // a dropped try does not restart the 80 ms: counted from 1050, only 31 would have passed.
    int first = audio.playSound("button");
    EXPECT_GE(first, 2); // never the music channel
    advance(50);
    EXPECT_EQ(audio.playSound("button"), 0);
    EXPECT_NE(audio.playSound("click"), 0); // another id is not held back
    advance(30);                            // exactly 80 ms after the accepted one: still dropped
    EXPECT_EQ(audio.playSound("button"), 0);
    advance(1);
    EXPECT_NE(audio.playSound("button"), 0);
    EXPECT_EQ(playedNames(Kind::Sound),
              (Names{"res/audio/sfx_button.mp3", "res/audio/sfx_click.mp3", "res/audio/sfx_button.mp3"}));
    // An empty or unknown id gives 0 and does not throw.
    EXPECT_EQ(audio.playSound(""), 0);
    EXPECT_EQ(audio.playSound("nosuchsound"), 0);
}

TEST_F(AudioTest, RepetitionsAndStopSound) {
    audio.playMusic("bg");
    int once = audio.playSound("logo", 1);
    int endless = audio.playSound("horsemove", -1);
    ASSERT_NE(once, 0);
    ASSERT_NE(endless, 0);
    const auto& rec = mixer->played();
    // The manager takes the number of plays, the mixer the number of repeats after the first: 1
    // becomes 0, 3 becomes 2, and -1 stays negative for endless. The entry before the last is
    // "logo".
    EXPECT_EQ(rec[rec.size() - 2].loops, 0);
    EXPECT_LT(rec.back().loops, 0);
    advance(60000);
    EXPECT_FALSE(mixer->isActive(once));
    EXPECT_TRUE(mixer->isPlaying(endless));
    audio.stopSound();
    EXPECT_FALSE(mixer->isActive(endless));
    EXPECT_TRUE(mixer->isPlaying(1)); // music is not an effect
    advance(200);
    audio.playSound("button", 3);
    EXPECT_EQ(mixer->played().back().loops, 2);
}

TEST_F(AudioTest, SuspendPausesAndResumeRestartsMusicFromTheStart) {
    audio.playMusic("bg");
    int fx = audio.playSound("horsemove", -1);
    systemHandler(app::SystemEvent::Suspend);
    EXPECT_TRUE(mixer->isPaused(fx));
    EXPECT_TRUE(mixer->isPaused(1));
    // Sent between the two others to show that only Resume lifts the pause.
    systemHandler(app::SystemEvent::Exit); // nothing
    EXPECT_TRUE(mixer->isPaused(fx));
    systemHandler(app::SystemEvent::Resume);
    EXPECT_TRUE(mixer->isPlaying(fx));
    EXPECT_TRUE(mixer->isPlaying(1));
    EXPECT_EQ(playedNames(Kind::Music), (Names{"res/audio/bgm_bg.mp3", "res/audio/bgm_bg.mp3"}));
    EXPECT_EQ(std::count_if(mixer->played().begin(), mixer->played().end(),
                            [](const audio::PlayRecord& r) { return r.kind == Kind::Sound; }),
              1); // the effect continued, it was not started again
}

TEST_F(AudioTest, EffectCompletionWritesADebugLine) {
    // The capture must be in place before time moves, since the line is written when the mixer's
    // update finds the effect finished.
    console::Capture cap;
    audio.playSound("click");
    advance(10000);
    EXPECT_TRUE(cap.contains("*debug*\taudiocomplete")) << cap.text();
}

// With audio disabled the manager still keeps its state, so the id is right although the mixer
// gets nothing.
class DisabledAudioTest : public AudioTest {
  protected:
    DisabledAudioTest() : AudioTest({{"debugdisabledaudio", "true"}}) {}
};

TEST_F(DisabledAudioTest, NothingPlaysButTheMusicIdFollows) {
    audio.playMusic("mainmenu");
    EXPECT_EQ(audio.musicId(), "mainmenu");
    EXPECT_EQ(audio.playSound("button"), 0);
    // True although nothing plays: the result does not tell whether music can be heard.
    EXPECT_TRUE(audio.resumeMusic());
    audio.playMusic("bg");
    EXPECT_EQ(audio.musicId(), "bg");
    EXPECT_TRUE(mixer->played().empty());
}

class ErrorPrintingAudioTest : public AudioTest {
  protected:
    // The refused play is looked for on the console, so error printing has to be on.
    ErrorPrintingAudioTest() : AudioTest({{"errorprint", "true"}}) {}
};

TEST_F(ErrorPrintingAudioTest, EffectsNeverTakeTheMusicChannelAndARefusedPlayIsAnError) {
    // Even with no music or reading playing, effects fill only channels 3 to 32.
    for (int i = MgrAudio::kVoiceChannel + 1; i <= audio::kChannelCount; ++i) {
        int ch = audio.playSound("horsemove", -1);
        EXPECT_GT(ch, MgrAudio::kVoiceChannel);
        advance(100); // past the throttle
    }
    console::Capture out;
    // The loop ended with a 100 ms step, so this refusal comes from the full channels and not from
    // the throttle.
    EXPECT_EQ(audio.playSound("horsemove", -1), 0);
    EXPECT_TRUE(out.contains("playSound Error\thorsemove\t-2\t")) << out.text();
    // Music still starts, because its reserved channel was left free.
    audio.playMusic("bg");
    EXPECT_TRUE(mixer->isPlaying(1));
}

} // namespace
} // namespace bm
