// Every effect and music file the game names decodes and meets its loudness, level and loop targets.
#include "content_util.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

using content::readJson;
using content::resPath;

namespace {

constexpr int kRate = 44100; // the game's mixer rate: files decode without resampling

class AudioFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        ASSERT_NE(Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3, 0) << Mix_GetError();
        ASSERT_EQ(Mix_OpenAudio(kRate, AUDIO_S16SYS, 1, 1024), 0) << Mix_GetError();
    }
    static void TearDownTestSuite() {
        Mix_CloseAudio();
        Mix_Quit();
        SDL_Quit();
    }

    /** Decoded samples of a file (mono, 16-bit, kRate); empty when it does not decode. */
    static std::vector<int16_t> decode(const std::string& name) {
        Mix_Chunk* c = Mix_LoadWAV(resPath(name).string().c_str());
        if (!c) return {};
        std::vector<int16_t> pcm(c->alen / 2);
        std::memcpy(pcm.data(), c->abuf, pcm.size() * 2);
        Mix_FreeChunk(c);
        return pcm;
    }
};

TEST_F(AudioFiles, EffectsDecode) {
    std::set<std::string> names;
    for (auto id : {"button", "click", "pop", "talk", "hit", "slash", "horsemove", "logo", "begin", "defeat",
                    "keyboard"})
        names.insert(std::string("audio/sfx_") + id + ".mp3");
    // Any other effect shipped must decode too.
    for (const auto& f : content::listFiles(resPath("audio"), "sfx_", ".mp3"))
        names.insert("audio/" + f.filename().string());
    for (const auto& name : names) {
        auto pcm = decode(name);
        EXPECT_GE(pcm.size(), size_t(kRate / 50)) << name << ": " << Mix_GetError(); // at least 20 ms
        int peak = 0;
        for (auto s : pcm)
            peak = std::max(peak, std::abs(int(s)));
        EXPECT_GT(peak, 2000) << name << " is silent";
    }
}

// K-weighted, gated integrated loudness (LUFS) of mono samples at kRate; a sound shorter than one
// 400 ms block is measured as one block.
double loudness(const std::vector<int16_t>& pcm) {
    struct Biquad {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double step(double x) {
            double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    const double pi = std::acos(-1.0);
    // Stage 1: high shelf (+4 dB above ~1.7 kHz); stage 2: high pass at 38 Hz.
    double A = std::pow(10.0, 3.999843853973347 / 40), w = 2 * pi * 1681.974450955533 / kRate;
    double al = std::sin(w) / (2 * 0.7071752369554196), c = std::cos(w), sa = 2 * std::sqrt(A) * al;
    double a0 = (A + 1) - (A - 1) * c + sa;
    Biquad shelf{A * ((A + 1) + (A - 1) * c + sa) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
                 A * ((A + 1) + (A - 1) * c - sa) / a0, 2 * ((A - 1) - (A + 1) * c) / a0,
                 ((A + 1) - (A - 1) * c - sa) / a0};
    w = 2 * pi * 38.13547087602444 / kRate;
    al = std::sin(w) / (2 * 0.5003270373238773), c = std::cos(w), a0 = 1 + al;
    Biquad hp{(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - al) / a0};
    std::vector<double> sq(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        double y = hp.step(shelf.step(pcm[i] / 32768.0));
        sq[i] = y * y;
    }
    const size_t block = kRate * 4 / 10, hop = kRate / 10;
    std::vector<double> ms;
    auto mean = [&](size_t from, size_t n) {
        double sum = 0;
        for (size_t i = from; i < from + n; ++i)
            sum += sq[i];
        return sum / double(n);
    };
    if (sq.size() <= block)
        ms.push_back(mean(0, sq.size()));
    else
        for (size_t i = 0; i + block <= sq.size(); i += hop)
            ms.push_back(mean(i, block));
    auto lk = [](double m) { return -0.691 + 10 * std::log10(std::max(m, 1e-12)); };
    auto gated = [&](double gate) {
        double sum = 0;
        int n = 0;
        for (double m : ms)
            if (lk(m) > gate) sum += m, ++n;
        return n ? sum / n : 0.0;
    };
    return lk(gated(lk(gated(-70.0)) - 10));
}

double rmsDb(const std::vector<int16_t>& pcm, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n; ++i)
        sum += double(pcm[i]) * pcm[i];
    return 20 * std::log10(std::max(std::sqrt(sum / double(n)) / 32768.0, 1e-9));
}

// What every shipped sound must measure: loudness, peak, DC, length and, for loops, the seam.
// Music sits about 4 dB under the effects, and the sounds that repeat while the player reads
// (typing, hooves) 2 dB under the other effects; the targets are the sound generator's.
TEST_F(AudioFiles, EverySoundMeetsItsLoudnessPeakDcAndLengthTargets) {
    struct Expect {
        const char* file;
        double lufs;
        double seconds; ///< 0: any length from 20 ms to 4 s
        bool loops;
    };
    const double beat92 = 60.0 / 92, beat132 = 60.0 / 132;
    const Expect table[] = {
        {"bgm_mainmenu", -20, 64 * beat92, true}, // 16 bars of 4 beats: the loop point on a beat
        {"bgm_bg", -20, 64 * beat132, true},
        {"sfx_horsemove", -18, 0.5, true}, // one cycle of the 500 ms walk animation
        {"sfx_talk", -18, 0, false},
        {"sfx_keyboard", -18, 0, false},
        {"sfx_button", -16, 0, false},
        {"sfx_click", -16, 0, false},
        {"sfx_pop", -16, 0, false},
        {"sfx_hit", -16, 0, false},
        {"sfx_slash", -16, 0, false},
        {"sfx_logo", -16, 0, false},
        {"sfx_begin", -16, 0, false},
        {"sfx_defeat", -16, 0, false},
    };
    for (const auto& e : table) {
        SCOPED_TRACE(e.file);
        auto pcm = decode(std::string("audio/") + e.file + ".mp3");
        ASSERT_FALSE(pcm.empty()) << Mix_GetError();
        const double seconds = double(pcm.size()) / kRate;
        if (e.seconds > 0)
            EXPECT_NEAR(seconds, e.seconds, 2.0 / kRate); // no encoder delay or padding left in
        else {
            EXPECT_GE(seconds, 0.02);
            EXPECT_LE(seconds, 4.0);
        }
        EXPECT_NEAR(loudness(pcm), e.lufs, 1.0);
        int peak = 0;
        double sum = 0;
        for (auto s : pcm) {
            peak = std::max(peak, std::abs(int(s)));
            sum += s;
        }
        EXPECT_LE(peak, 31130) << "above -0.45 dBFS";
        EXPECT_LT(std::abs(sum / double(pcm.size()) / 32768.0), 0.002) << "DC offset";
        if (!e.loops) continue;
        // The seam: the step from the last sample to the first is no bigger than the sound's own
        // steps, and music plays on at one level across it (no fade, no gap of silence).
        int steepest = 0;
        for (size_t i = 1; i < pcm.size(); ++i)
            steepest = std::max(steepest, std::abs(int(pcm[i]) - int(pcm[i - 1])));
        EXPECT_LE(std::abs(int(pcm.front()) - int(pcm.back())), steepest);
        if (e.file[0] == 'b') {
            const size_t edge = kRate / 20, half = kRate / 2; // 50 ms and 500 ms either side
            EXPECT_GT(rmsDb(pcm, pcm.size() - edge, edge), -40.0);
            EXPECT_GT(rmsDb(pcm, 0, edge), -40.0);
            EXPECT_NEAR(rmsDb(pcm, pcm.size() - half, half), rmsDb(pcm, 0, half), 6.0);
            Mix_Music* m = Mix_LoadMUS(resPath(std::string("audio/") + e.file + ".mp3").string().c_str());
            ASSERT_NE(m, nullptr) << Mix_GetError();
            EXPECT_NEAR(Mix_MusicDuration(m), e.seconds, 0.05);
            Mix_FreeMusic(m);
        }
    }
}

TEST_F(AudioFiles, SoundTableNamesFilesThatExist) {
    auto table = readJson(resPath("dat/audio.jsn"));
    if (!table) GTEST_SKIP() << "no plain dat/audio.jsn yet";
    for (const auto& [id, rec] : table->items()) {
        const std::string type = rec.value("type", "");
        std::string file = rec.value("v3_fn", "");
        if (file.empty()) file = rec.value("v2_fn", "");
        if (file.empty()) file = rec.value("v1_fn", "");
        if (type == "bgm" || type == "sfx") {
            EXPECT_TRUE(std::filesystem::exists(resPath("audio/" + type + "_" + file + ".mp3"))) << id;
        }
    }
}

} // namespace
