/*
 * Checks the mixer's playing, stopping, pausing and loading without a sound device, on a clock
 * that moves only when update() is given a time in milliseconds. The fixture loads one short file
 * both as an effect and as music; the timing tests then move the clock to just before or just
 * after the expected end. Completions are collected in a Log through its handler. They come from
 * update(), even after a stop(), so a test has to update once more before it reads them.
 */
#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace bm::audio;
using bm::files::Dir;
using bm::files::FileSystem;
using bm::files::Roots;

namespace {

// Each member is built from the ones above it: the mixer needs files, and the two handles need the
// mixer. Keep this order.
struct HeadlessMixerTest : ::testing::Test {
    // Resource root is the fixtures folder, so names read "audio/tone.mp3".
    FileSystem files{Roots::underDataDir(std::string(BM_SOURCE_DIR) + "/tests/fixtures", BM_TEST_BINARY_DIR)};
    std::unique_ptr<Mixer> mixer = createMixer(Backend::Headless, files);
    Sound tone = mixer->loadSound("audio/tone.mp3", Dir::Resource);
    Music song = mixer->loadMusic("audio/tone.mp3", Dir::Resource);

    // The loads are checked here because ASSERT macros cannot be used in a constructor, and a
    // fatal failure in SetUp keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(mixer->ready()) << mixer->lastError();
        ASSERT_TRUE(tone) << mixer->lastError();
        ASSERT_TRUE(song) << mixer->lastError();
    }
    // A time safely inside / past n plays of a length.
    static std::int64_t before(double ms, int n = 1) {
        // The margin of one more millisecond keeps clear of rounding: for 313.5 ms and one play
        // this gives 312.
        return static_cast<std::int64_t>(std::floor(ms * n)) - 1;
    }
    // The counterpart of before(): 313.5 ms gives 315, and three such plays, 940.5 ms, give 942.
    static std::int64_t after(double ms, int n = 1) {
        return static_cast<std::int64_t>(std::ceil(ms * n)) + 1;
    }
};

// The handler holds a pointer to its Log, so the Log has to stay in place until the last
// completion has been delivered.
struct Log {
    std::vector<Completion> got;
    CompletionHandler handler() {
        return [this](const Completion& c) { got.push_back(c); };
    }
};

} // namespace

TEST_F(HeadlessMixerTest, DecodesRealFilesAndRefusesMissingOrBrokenOnes) {
    // 0.3 s of tone plus the encoder's padding.
    EXPECT_GT(tone.durationMs(), 290.0);
    EXPECT_LT(tone.durationMs(), 450.0);
    EXPECT_GT(song.durationMs(), 290.0);
    EXPECT_LT(song.durationMs(), 450.0);
    EXPECT_EQ(tone.name(), "audio/tone.mp3");

    // Three ways to fail: a damaged file, one that is not there, and a path that climbs out of the
    // resource root.
    for (const char* name : {"audio/broken.mp3", "audio/missing.mp3", "../escape.mp3"}) {
        EXPECT_FALSE(mixer->loadSound(name, Dir::Resource)) << name;
        EXPECT_FALSE(mixer->lastError().empty()) << name;
        EXPECT_FALSE(mixer->loadMusic(name, Dir::Resource)) << name;
    }
    // Empty handles are refused with channel 0, and refused plays leave no record in played().
    EXPECT_EQ(mixer->play(Sound{}), 0);
    EXPECT_EQ(mixer->play(Music{}), 0);
    EXPECT_TRUE(mixer->played().empty());
}

TEST_F(HeadlessMixerTest, CompletesAfterLengthTimesPlaysOnTheVirtualClock) {
    struct Case {
        bool music;
        int loops;
    } cases[] = {{false, 0}, {false, 2}, {true, 0}, {true, 3}};
    std::int64_t t = 1000;
    for (const auto& c : cases) {
        Log log;
        mixer->update(t);
        // Channel 5 is asked for by number, while 0 lets the mixer pick a free one.
        int ch = c.music ? mixer->play(song, {5, c.loops, log.handler()})
                         : mixer->play(tone, {0, c.loops, log.handler()});
        ASSERT_NE(ch, 0);
        double len = c.music ? song.durationMs() : tone.durationMs();
        // loops counts the repeats after the first play, so loops = 2 lasts three lengths.
        mixer->update(t + before(len, c.loops + 1));
        EXPECT_TRUE(mixer->isPlaying(ch));
        EXPECT_TRUE(log.got.empty()) << "loops " << c.loops;
        mixer->update(t + after(len, c.loops + 1));
        ASSERT_EQ(log.got.size(), 1u) << "loops " << c.loops;
        EXPECT_EQ(log.got[0].channel, ch);
        EXPECT_TRUE(log.got[0].completed);
        EXPECT_FALSE(mixer->isActive(ch));
        // A long step past the end must not report the same play again.
        mixer->update(t + 100000);
        EXPECT_EQ(log.got.size(), 1u);
        t += 100000;
    }
    ASSERT_EQ(mixer->played().size(), 4u);
    EXPECT_EQ(mixer->played()[1].loops, 2);
    EXPECT_EQ(mixer->played()[2].kind, PlayRecord::Kind::Music);
    EXPECT_EQ(mixer->played()[2].channel, 5);
    // The clock starts at 1000 and moves on by 100000 per case, so the fourth play starts at
    // 301000.
    EXPECT_EQ(mixer->played()[3].atMs, 301000);
}

TEST_F(HeadlessMixerTest, ALongRunKeepsTheLatestPlaysOnly) {
    const std::size_t n = 5 * Mixer::kPlayedKept + 3;
    for (std::size_t i = 1; i <= n; ++i) {
        mixer->update(std::int64_t(i) * 1000); // the play before has ended: a channel is free
        ASSERT_NE(mixer->play(tone), 0);
        ASSERT_GE(mixer->played().size(), std::min(i, Mixer::kPlayedKept));
        // The list may grow to twice kPlayedKept before old entries go, so both bounds are checked
        // after each play.
        ASSERT_LE(mixer->played().size(), 2 * Mixer::kPlayedKept);
        ASSERT_EQ(mixer->played().back().atMs, std::int64_t(i) * 1000) << "the latest play is last";
    }
    const auto& p = mixer->played();
    // Plays started 1000 ms apart, so any other gap between neighbours would mean a lost or
    // misplaced entry.
    for (std::size_t i = 1; i < p.size(); ++i)
        ASSERT_EQ(p[i].atMs, p[i - 1].atMs + 1000) << "in order, none dropped from the middle";
}

TEST_F(HeadlessMixerTest, EndlessPlayRunsUntilStoppedAndStopReportsFromUpdate) {
    Log log;
    // loops = -1 repeats without end; the update below is 10,000 seconds later and the channel
    // still plays.
    int ch = mixer->play(tone, {0, -1, log.handler()});
    mixer->update(10'000'000);
    EXPECT_TRUE(mixer->isPlaying(ch));
    mixer->stop();
    EXPECT_FALSE(mixer->isActive(ch));
    EXPECT_TRUE(log.got.empty()) << "completion delivered outside update";
    mixer->update(10'000'001);
    ASSERT_EQ(log.got.size(), 1u);
    EXPECT_FALSE(log.got[0].completed);
}

TEST_F(HeadlessMixerTest, ReservedChannelsAreLeftOutOfTheFreeChoice) {
    EXPECT_EQ(mixer->reserveChannels(1), 1);
    Log music, first;
    EXPECT_EQ(mixer->play(song, {1, -1, music.handler()}), 1);
    // Channel 1 is reserved, so the free choice starts at 2. The loop below then fills all the
    // others.
    EXPECT_EQ(mixer->play(tone, {0, 0, first.handler()}), 2);
    for (int i = 3; i <= kChannelCount; ++i)
        EXPECT_EQ(mixer->play(tone, {0, -1, {}}), i);
    EXPECT_EQ(mixer->findFreeChannel(), 0);
    EXPECT_EQ(mixer->play(tone), 0) << "no free channel left";

    // Playing on a busy channel replaces its sound; the old one reports it did not complete.
    Log second;
    EXPECT_EQ(mixer->play(tone, {2, 0, second.handler()}), 2);
    mixer->update(1);
    ASSERT_EQ(first.got.size(), 1u);
    EXPECT_FALSE(first.got[0].completed);
    EXPECT_TRUE(music.got.empty());

    // A second music replaces the first wherever it plays: one stream at a time.
    mixer->stop(7);
    EXPECT_EQ(mixer->play(song, {7, 0, {}}), 7);
    // The music was endless on channel 1 and has to stop there, although the new play asked for
    // channel 7.
    EXPECT_FALSE(mixer->isActive(1));
    mixer->update(2);
    ASSERT_EQ(music.got.size(), 1u);
    EXPECT_FALSE(music.got[0].completed);

    // Channel numbers out of range are refused, and -1 does not stand for a free choice as 0 does.
    EXPECT_EQ(mixer->play(tone, {33, 0, {}}), 0);
    EXPECT_EQ(mixer->play(tone, {-1, 0, {}}), 0);
}

TEST_F(HeadlessMixerTest, PausedChannelsKeepTheirPlaceUntilResumed) {
    Log fx, bgm;
    int a = mixer->play(tone, {0, 0, fx.handler()});
    int m = mixer->play(song, {0, 0, bgm.handler()});
    std::int64_t half = static_cast<std::int64_t>(tone.durationMs() / 2);
    mixer->update(half);
    mixer->pause();
    EXPECT_TRUE(mixer->isPaused(a));
    EXPECT_TRUE(mixer->isPaused(m));
    EXPECT_FALSE(mixer->isPlaying(a));
    // A minute is far longer than what was left to play, so a pause that let time run on would
    // show up as a completion.
    mixer->update(60'000);
    EXPECT_TRUE(fx.got.empty());
    EXPECT_TRUE(bgm.got.empty());

    mixer->resume(a); // only the effect
    EXPECT_TRUE(mixer->isPlaying(a));
    EXPECT_TRUE(mixer->isPaused(m));
    // The rest counts from the resume at 60000. With a length of 313.5 ms, half is 156 and 157.5
    // is left, so the checks fall at 60156 and 60159.
    double left = tone.durationMs() - static_cast<double>(half);
    mixer->update(60'000 + before(left));
    EXPECT_TRUE(fx.got.empty());
    mixer->update(60'000 + after(left));
    ASSERT_EQ(fx.got.size(), 1u);
    EXPECT_TRUE(fx.got[0].completed);
    EXPECT_TRUE(bgm.got.empty());
}

TEST_F(HeadlessMixerTest, HandlersMayPlayAgainFromTheirCompletion) {
    int plays = 0;
    // The handler passes itself on, so it needs a named type instead of auto, and the variable has
    // to outlive the plays because it is captured by reference.
    CompletionHandler again = [&](const Completion& c) {
        // The first two completions start another play and the third does not, which makes three
        // plays in all.
        if (++plays < 3) mixer->play(tone, {c.channel, 0, again});
    };
    mixer->play(tone, {4, 0, again});
    for (std::int64_t t = 0; t < 5000; t += 16)
        mixer->update(t);
    EXPECT_EQ(plays, 3);
    EXPECT_EQ(mixer->played().size(), 3u);
    EXPECT_FALSE(mixer->isActive(4));
}

TEST_F(HeadlessMixerTest, HandlesOutliveTheMixerSafely) {
    Sound kept = tone;
    mixer->play(kept, {0, -1, {}});
    // The mixer goes while an endless play of this sound is still active.
    mixer.reset();
    // With the fixture's handle emptied as well, kept no longer has another handle in the test to
    // lean on.
    tone = Sound{};
    EXPECT_GT(kept.durationMs(), 0.0); // still valid; freed when the last copy goes
}

TEST_F(HeadlessMixerTest, KeptDecodingFollowsTheFileOnDisk) {
    namespace fs = std::filesystem;
    const fs::path fixtures = fs::path(BM_SOURCE_DIR) / "tests/fixtures/audio";
    const fs::path dir = fs::path(BM_TEST_BINARY_DIR) / "kept_decoding";
    fs::create_directories(dir);
    // The test damages and deletes its file, so it works on a copy in the build folder and leaves
    // the fixture as it is.
    const fs::path file = dir / "sfx.mp3";
    // Overwriting copes with a copy left behind by a run that stopped before the clean-up at the
    // end.
    fs::copy_file(fixtures / "tone.mp3", file, fs::copy_options::overwrite_existing);

    Sound first = mixer->loadSound(file);
    ASSERT_TRUE(first) << mixer->lastError();
    EXPECT_DOUBLE_EQ(mixer->loadSound(file).durationMs(), first.durationMs());

    // Replaced by a damaged file: the kept copy must not hide the failure, now or on a retry.
    fs::copy_file(fixtures / "broken.mp3", file, fs::copy_options::overwrite_existing);
    EXPECT_FALSE(mixer->loadSound(file));
    EXPECT_FALSE(mixer->loadSound(file));
    // Gone: fails as a missing file does.
    fs::remove(file);
    EXPECT_FALSE(mixer->loadSound(file));
    // Back again: decodes afresh.
    fs::copy_file(fixtures / "tone.mp3", file);
    EXPECT_DOUBLE_EQ(mixer->loadSound(file).durationMs(), first.durationMs());
    fs::remove_all(dir);
}
