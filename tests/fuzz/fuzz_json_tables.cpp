// JSON data: the decoder, the configuration and every game table reader over any decoded value,
// and the Value conversions both ways.
#include "src/common/frame/jsonutil.h"
#include "src/common/tasks/aparticle.h"
#include "src/game/data/mgr_game.h"
#include "tests/fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using bm::mgr_game::MgrGame;
    auto& rig = bm::fuzz::rig();
    bm::console::Capture quiet;
    auto doc = bm::safeJsnDecode(bm::fuzz::bytes(data, size));
    if (!doc) return 0;
    // A document that is no valid configuration throws ConfigError; catching it here lets the same
    // document go on to the table readers.
    try {
        bm::Cfg cfg(*doc, "Android");
        (void)cfg.getStr("serverurl");
    } catch (const bm::ConfigError&) {
    }
    MgrGame::loadAudio(*doc, rig.log);
    MgrGame::loadProperties(*doc, rig.log);
    MgrGame::loadScenes(*doc, rig.log);
    MgrGame::loadRoles(*doc, rig.log);
    MgrGame::loadLevels(*doc, rig.log);
    MgrGame::loadAchievements(*doc, rig.log);
    // A fixed seed keeps a run repeatable for the same input.
    bm::Random random(1);
    // The texture lookup returns null for any path, so particle types are read without image
    // files.
    bm::AParticle particles(random, [](const std::string&) { return std::shared_ptr<bm::gfx::Texture>(); });
    // The same document is also read as particle types, whatever its shape.
    particles.init(*doc);
    (void)bm::jsonFromValue(bm::valueFromJson(*doc))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
