/*
 * Checks how particle type records given as JSON turn into registered types and running emitters.
 * init() rewrites the compact text fields of a record, loads images through a loader given by the
 * test and registers the types; emitters are then made by type name and looked up by their own
 * name. Time is a number in milliseconds passed to update(), so the tests step through seconds of
 * emission at once.
 */
#include "src/common/tasks/aparticle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/core/random.h"
#include "platform/display/texture.h"

namespace bm {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A real PNG on disk for the particle image: 64 x 64, white.
class AParticleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, so different tests of this class can run in
        // parallel processes without sharing files.
        dir_ = fs::temp_directory_path() /
               ("bm_aparticle_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "images");
        std::vector<std::uint8_t> px(64 * 64 * 4, 255);
        ASSERT_TRUE(gfx::Texture::fromRGBA(64, 64, px.data())->savePNG((dir_ / "images/spark.png").string()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Resolves the record's relative image path against the temporary directory. It captures the
    // fixture, so the loader must not outlive the test.
    AParticle::ImageLoader loader() {
        return [this](const std::string& p) { return gfx::Texture::loadFile((dir_ / p).string()); };
    }

    fs::path dir_;
    Random random_;
};

TEST_F(AParticleTest, SheetRecBecomesAUniformSheetWithFramesAndSheetInfo) {
    AParticle ap(random_, loader());
    ap.init(json{{"spark",
                  {{"imagePath", "images/spark.png"},
                   {"sheetRec", "width:32|height:32|numFrames:4"},
                   {"frames", {9, 9, 9, 9, 9, 7}},
                   {"speed", 40}}}});
    const json* r = ap.typeRecord("spark");
    ASSERT_NE(r, nullptr);
    // The frame numbers 1 to 4 are written over the start of the given list; it is not cut to four
    // entries.
    EXPECT_EQ((*r)["frames"], json({1, 2, 3, 4, 9, 7})); // the first four replaced, the rest kept
    ASSERT_EQ((*r)["SheetInfo"]["frames"].size(), 4u);
    EXPECT_EQ((*r)["SheetInfo"]["frames"][3], json({{"width", 32}, {"height", 32}}));
    auto t = ap.facility().type("spark");
    ASSERT_NE(t->sheet, nullptr);
    EXPECT_EQ(t->sheet->numFrames(), 4);
    // A 64 x 64 image in 32 x 32 cells is a 2 x 2 grid, so frame 4 is the bottom right cell at 32,
    // 32.
    EXPECT_EQ(t->sheet->frame(4).x, 32);
    EXPECT_EQ(t->sheet->frame(4).y, 32);
    EXPECT_EQ(t->sheet->frame(4).width, 32);
    EXPECT_DOUBLE_EQ(t->speed, 40);
}

TEST_F(AParticleTest, AnimationRecAndPlainPropertiesAreRead) {
    AParticle ap(random_, loader());
    ap.init(json{{"smoke",
                  {{"imagePath", "images/spark.png"},
                   {"animationRec", "frames:1,2,3|fps:12|loop:0"},
                   {"startColor", {255, 0, 51, 255}},
                   {"endColor", {0, 0, 255, 0}},
                   {"blendMode", "add"},
                   {"gravityY", 98.5}}},
                 {"plain", {{"lifeSpan", 300}, {"sheetRec", ""}, {"animationRec", ""}}}});
    const json* r = ap.typeRecord("smoke");
    ASSERT_NE(r, nullptr);
    // The text fields become numbers and a list in the record; the type then reads loop 0 as
    // false.
    EXPECT_EQ((*r)["AnimationInfo"], json({{"frames", {1, 2, 3}}, {"fps", 12}, {"loop", 0}}));
    auto t = ap.facility().type("smoke");
    EXPECT_EQ(t->animationFrames, (std::vector<int>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(t->animationFps, 12);
    EXPECT_FALSE(t->animationLoop);
    // Colour parts from 0 to 255 are scaled to 0 to 1: 51 / 255 = 0.2.
    EXPECT_DOUBLE_EQ(t->startColor.b, 0.2);
    EXPECT_DOUBLE_EQ(t->endColor.a, 0);
    EXPECT_EQ(t->blend, gfx::BlendMode::Add);
    EXPECT_DOUBLE_EQ(t->gravityY, 98.5);
    EXPECT_NE(t->texture, nullptr); // no sheet: the whole image
    // Empty conversion texts are skipped: the record stays as given.
    EXPECT_EQ(*ap.typeRecord("plain"), json({{"lifeSpan", 300}, {"sheetRec", ""}, {"animationRec", ""}}));
    EXPECT_DOUBLE_EQ(ap.facility().type("plain")->lifeSpan, 300);
}

TEST_F(AParticleTest, MissingImageAndNonObjectDataDoNotStopRegistration) {
    console::Capture cap;
    AParticle ap(random_, loader());
    // An array holds no named types, so nothing is registered, and the same object still accepts a
    // later init().
    ap.init(json::array({1, 2}));
    EXPECT_EQ(ap.facility().type("x"), nullptr);
    ap.init(
        json{{"ghost", {{"imagePath", "images/none.png"}, {"sheetRec", "width:8|height:8|numFrames:2"}}}});
    // The type exists without its sheet when the image can't be loaded, and the path is logged. A
    // type that was never registered gives an empty emitter name instead.
    ASSERT_NE(ap.facility().type("ghost"), nullptr);
    EXPECT_EQ(ap.facility().type("ghost")->sheet, nullptr);
    EXPECT_TRUE(cap.contains("images/none.png"));
    EXPECT_EQ(ap.newEmitter("nosuchtype", 0, 0), "");
}

TEST_F(AParticleTest, ContinuousEmittersGetDistinctNamesEvenWhenTheRangeIsFull) {
    AParticle ap(random_, loader());
    ap.init(json{{"spark", {{"lifeSpan", 100}}}});
    std::set<std::string> names;
    // The set merges equal names, so a size of 1001 proves there was no repeat; the empty name,
    // which means failure, is ruled out separately.
    for (int i = 0; i < 1001; ++i)
        names.insert(ap.newEmitter("spark", 0, 0));
    EXPECT_EQ(names.size(), 1001u); // the 1001st cannot fit "e1".."e1000" and still gets a name
    EXPECT_FALSE(names.count(""));
}

TEST_F(AParticleTest, ContinuousEmitterIsPlacedStartedAndRunsUntilDeleted) {
    AParticle ap(random_, loader());
    // The life of 100000 ms is far beyond the run, so no particle dies and the count equals the
    // number emitted.
    ap.init(json{{"spark", {{"lifeSpan", 100000}, {"speed", 0}}}});
    gfx::Group layer;
    const std::string name = ap.newEmitter("spark", 12, 34, std::nullopt, &layer);
    particles::Emitter* e = ap.getEmitter(name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(name.rfind("e", 0), 0u);
    EXPECT_EQ(e->parent(), &layer);
    EXPECT_DOUBLE_EQ(e->x, 12);
    EXPECT_DOUBLE_EQ(e->y, 34);
    EXPECT_FALSE(e->markerVisible);
    EXPECT_DOUBLE_EQ(e->rate(), 12);
    for (double now = 0; now <= 2000; now += 20)
        ap.update(now);
    // The default rate of 12 per second over 2000 ms gives 24 particles.
    EXPECT_EQ(e->particleCount(), 24);
    ap.deleteEmitter(name);
    // Looked up by name again, because the pointer held above can't be used once the emitter is
    // deleted.
    EXPECT_EQ(ap.getEmitter(name), nullptr);
    EXPECT_EQ(layer.numChildren(), 0);
}

TEST_F(AParticleTest, OneShotEmitterReportsOnceAndIsGoneAfterwards) {
    AParticle ap(random_, loader());
    // A life of 300 ms lets the whole burst die well before the updates stop at 1000 ms.
    ap.init(json{{"burst", {{"lifeSpan", 300}}}});
    std::vector<particles::EmitterEvent> done;
    const std::string name = ap.newOneShotEmitter(
        "burst", 5, 5, std::nullopt, [&](const particles::EmitterEvent& ev) { done.push_back(ev); });
    ASSERT_NE(ap.getEmitter(name), nullptr);
    ap.update(0);
    ap.update(20);
    // All 8 particles of the default burst are out by the second update, unlike the gradual
    // emission of a continuous emitter.
    EXPECT_EQ(ap.getEmitter(name)->particleCount(), 8);
    for (double now = 40; now <= 1000; now += 20)
        ap.update(now);
    // The updates go on long after the burst has died, so a repeated report would be counted.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].phase, "finished");
    EXPECT_EQ(done[0].name, name);
    // The emitter removes itself after reporting, with no deleteEmitter() call, and the facility's
    // count falls back to 0.
    EXPECT_EQ(ap.getEmitter(name), nullptr);
    EXPECT_EQ(ap.facility().emitterCount(), 0);
}

} // namespace
} // namespace bm
