/*
 * Drives the SDL_mixer backend with a real MP3 fixture in real time instead of simulated playback.
 * Completions reach the callbacks given to play() while the test keeps calling update(), so a
 * playback check has to pump it in a loop. The fallback check changes a process-wide environment
 * variable around createMixer() and puts it back before asserting anything.
 */
#include "platform/audio/audio.h"

#include "platform/core/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace bm::audio;
using bm::files::Dir;
using bm::files::FileSystem;
using bm::files::Roots;

// Plays the fixture in real time (through the dummy driver under CTest) and waits for SDL_mixer's
// own end reports to come through update().
TEST(WindowMixer, RealCompletionsArriveThroughUpdate) {
    FileSystem files{Roots::underDataDir(std::string(BM_SOURCE_DIR) + "/tests/fixtures", BM_TEST_BINARY_DIR)};
    auto mixer = createMixer(Backend::Window, files);
    ASSERT_TRUE(mixer->ready()) << mixer->lastError();
    Sound tone = mixer->loadSound("audio/tone.mp3", Dir::Resource);
    Music song = mixer->loadMusic("audio/tone.mp3", Dir::Resource);
    ASSERT_TRUE(tone && song) << mixer->lastError();
    EXPECT_FALSE(mixer->loadSound("audio/broken.mp3", Dir::Resource));
    EXPECT_FALSE(mixer->loadMusic("audio/broken.mp3", Dir::Resource));

    std::vector<Completion> fx, bgm, stopped;
    mixer->reserveChannels(1);
    // With channel 1 reserved, the song can claim it by number, while the tone asks for channel 0,
    // meaning the mixer picks, and lands on 2.
    ASSERT_EQ(mixer->play(song, {1, 0, [&](const Completion& c) { bgm.push_back(c); }}), 1);
    int ch = mixer->play(tone, {0, 0, [&](const Completion& c) { fx.push_back(c); }});
    ASSERT_EQ(ch, 2);
    // A loop count of -1 repeats without end, so this sound is still playing after the one-shot
    // tone has finished.
    int endless = mixer->play(tone, {0, -1, [&](const Completion& c) { stopped.push_back(c); }});

    auto start = std::chrono::steady_clock::now();
    // The five-second limit turns a lost completion into a failed size check below instead of a
    // hang.
    while ((fx.empty() || bgm.empty()) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        mixer->update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_TRUE(fx[0].completed);
    EXPECT_EQ(fx[0].channel, ch);
    ASSERT_EQ(bgm.size(), 1u);
    EXPECT_TRUE(bgm[0].completed);
    EXPECT_EQ(bgm[0].channel, 1);

    EXPECT_TRUE(mixer->isPlaying(endless));
    mixer->stop(endless);
    mixer->update(0);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_FALSE(stopped[0].completed);
    // The halt's own report from SDL_mixer must not be taken for a second completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mixer->update(0);
    EXPECT_EQ(stopped.size(), 1u);
    EXPECT_EQ(fx.size(), 1u);
}

// A machine without a usable sound card still loads and plays (silently) instead of losing audio.
TEST(WindowMixer, FallsBackToTheSilentDriverWithoutASoundCard) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // Copied because the setenv() below may invalidate the pointer getenv() returned.
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    FileSystem files{Roots::underDataDir(std::string(BM_SOURCE_DIR) + "/tests/fixtures", BM_TEST_BINARY_DIR)};
    bm::console::Capture console;
    auto mixer = createMixer(Backend::Window, files);
    // Restored ahead of the assertions, since a failing ASSERT returns at once and would leave the
    // bogus driver set for later tests.
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(mixer->ready()) << mixer->lastError();
    EXPECT_TRUE(console.contains("audio: cannot open the audio device"));
    Sound tone = mixer->loadSound("audio/tone.mp3", Dir::Resource);
    ASSERT_TRUE(tone) << mixer->lastError();
    EXPECT_NE(mixer->play(tone), 0);
}
