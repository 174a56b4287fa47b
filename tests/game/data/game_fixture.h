#pragma once
// A game data manager over a resource root (the shipped one or a test's own), with a fresh data
// directory, the headless mixer, a task engine and animated sprites; clocks are test-owned.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/core/random.h"
#include "platform/files/files.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/asprite.h"
#include "src/common/sprites/sptools.h"
#include "src/common/tasks/aparticle.h"
#include "src/common/tasks/taskengine.h"
#include "src/game/data/mgr_game.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm::testing {

struct GameRig {
    /// resourceRoot holds res/ (by default the build tree's, with the built dictionary); the data directory
    /// is always a fresh temporary one.
    explicit GameRig(std::filesystem::path resourceRoot = BM_TEST_BINARY_DIR)
        : fs(files::Roots::underDataDir(std::move(resourceRoot), data.root() / "data")) {}

    /// A fresh manager over the same settings store (a restart of the program).
    std::unique_ptr<mgr_game::MgrGame> makeGame() {
        auto g = std::make_unique<mgr_game::MgrGame>(
            fs, settings, res, &audio, &particles, &sprites, log, [this] { return now; },
            [this] { return wall; }, random);
        g->setAchievementHooks([this](const mgr_game::AchievementRecord& r) { banners.push_back(r.id); },
                               [this](const std::string& id, double f) { reports.emplace_back(id, f); });
        return g;
    }

    TempTree data;
    files::FileSystem fs;
    std::unique_ptr<Cfg> cfg = makeCfg({});
    MgrSettings settings{fs, *cfg, "device-1", nullptr};
    SpTools sp{fs, *cfg, "Linux", false};
    Log log{*cfg, fs, "Linux", [] { return std::int64_t{0}; }};
    std::unique_ptr<audio::Mixer> mixer = audio::createMixer(audio::Backend::Headless, fs);
    MgrRes res{fs, sp, log, mixer.get(), [] { return std::string("zh"); }};
    double now = 5000;              // platform clock, ms
    std::int64_t wall = 1700000000; // device time, s
    MgrAudio audio{*cfg, settings, log, res, *mixer, [this] { return now; }, nullptr};
    Random random;
    AParticle particles{random, [this](const std::string& p) {
                            auto path = fs.path(p, files::Dir::Resource);
                            return path ? gfx::Texture::loadFile(path->string()) : nullptr;
                        }};
    TaskEngine te{[this] { return now; }};
    Asprite sprites{res, log, [this]() -> TaskEngine& { return te; }};

    std::vector<std::string> banners;
    std::vector<std::pair<std::string, double>> reports;
};

} // namespace bm::testing
