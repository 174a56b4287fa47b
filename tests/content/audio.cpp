// Every effect and music file the game names decodes, and the music loops without a jump.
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

constexpr int kRate = 22050;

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
    for (auto id :
         {"button", "click", "pop", "talk", "hit", "horsemove", "logo", "begin", "defeat", "keyboard"})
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

TEST_F(AudioFiles, MusicStreamsAndLoopsWithoutAJump) {
    for (auto id : {"mainmenu", "bg"}) {
        const std::string name = std::string("audio/bgm_") + id + ".mp3";
        SCOPED_TRACE(name);
        Mix_Music* m = Mix_LoadMUS(resPath(name).string().c_str());
        ASSERT_NE(m, nullptr) << Mix_GetError();
        EXPECT_GT(Mix_MusicDuration(m), 8.0);
        Mix_FreeMusic(m);

        // Looping joins the last sample to the first: both ends must be near silence.
        auto pcm = decode(name);
        ASSERT_GT(pcm.size(), size_t(kRate));
        auto rms = [&](size_t from, size_t n) {
            double sum = 0;
            for (size_t i = from; i < from + n; ++i)
                sum += double(pcm[i]) * pcm[i];
            return std::sqrt(sum / double(n));
        };
        const size_t edge = kRate / 200; // 5 ms
        EXPECT_LT(rms(pcm.size() - edge, edge), 600.0);
        EXPECT_LT(std::abs(int(pcm.front()) - int(pcm.back())), 1200);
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
