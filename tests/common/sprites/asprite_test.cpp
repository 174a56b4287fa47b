/*
 * Checks sprite playback against a small sprite file built in memory: JSON and PNGs go into a
 * temporary tree, are loaded as shared sprite data, and sprites made from that data are driven by
 * a virtual 60 fps clock. Tests look at the result through public state, change callbacks and
 * pixels read from an offscreen render. Sprites reach the task engine through a callback that
 * counts its calls, and playback advances when a test runs frames, so no real time passes. The
 * last test loads the sprite files of the source tree through the same path.
 */
#include "src/common/sprites/asprite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>

#include "platform/core/console.h"
#include "platform/display/image.h"
#include "platform/display/renderer.h"
#include "platform/display/texture.h"
#include "src/common/frame/log.h"
#include "src/common/resources/enc.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"
#include "src/common/tasks/taskengine.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm {
namespace {

using testing::TempTree;
using json = nlohmann::json;

// Colours are packed as 0xRRGGBBAA, the order putPng() unpacks and pixelAt() is compared in.
constexpr std::uint32_t RED = 0xFF0000FF, GREEN = 0x00FF00FF, BLUE = 0x0000FFFF, CYAN = 0x00FFFFFF,
                        YELLOW = 0xFFFF00FF, WHITE = 0xFFFFFFFF;

// A 64 x 16 image of coloured module rectangles and a 16 x 16 yellow second image, with a data file
// whose frames and animations exercise slots, flags and replacement.
json spriteFile() {
    auto mod = [](int image, int x, int y, int w, int h, const char* name) {
        json m = {{"imageId", image}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
        if (name) m["name"] = name;
        return m;
    };
    // Image ids in the modules count from 1 in the order of "images", so imageId 2 is the yellow
    // file.
    json d;
    d["images"] = json::array({{{"filename", "res/images/t/mods.png"}, {"w", 64}, {"h", 16}},
                               {{"filename", "res/images/t/yellow.png"}, {"w", 16}, {"h", 16}}});
    d["modules"] = {{"0x0001", mod(1, 0, 0, 16, 8, "red")},
                    {"0x0002", mod(1, 16, 0, 16, 8, "green")},
                    {"0x0003", mod(1, 32, 0, 8, 16, "blue")},
                    {"0x00AB", mod(1, 48, 0, 16, 16, "white")},
                    {"0x0010", mod(2, 0, 0, 16, 16, "yellow")}};
    // A placement's x and y are where the module's top left goes in the frame. "f4" spells one id
    // "0x00ab" while the module table has "0x00AB", so loading has to match ids without regard to
    // case.
    auto at = [](const char* mid, double x, double y) { return json{{"mid", mid}, {"x", x}, {"y", y}}; };
    d["frames"] = {
        {"f4", {at("0x0001", 0, 0), at("0x0002", 20, 0), at("0x0003", 40, 0), at("0x00ab", 60, 0)}},
        {"f2", {at("0x0002", 0, 0), at("0x0001", 20, 0)}},
        {"rot", {{{"mid", "0x0003"}, {"x", 0}, {"y", 0}, {"flag1", "+ROT_90"}}}},
        {"flip",
         {{{"mid", "0x0003"}, {"x", 0}, {"y", 0}, {"flag1", "+FLIP_Y"}},
          {{"mid", "0x0003"}, {"x", 10}, {"y", 0}, {"flag1", "+FLIP_Y"}, {"flag2", "+ROT_90"}}}}};
    // Step lengths are in thirtieths of a second: t = 3 is 100 ms. "walk" has 3 + 3 + 6 = 12
    // units, so one period is 400 ms with steps ending at 100, 200 and 400 ms.
    auto step = [](const char* fid, int t) { return json{{"fid", fid}, {"t", t}, {"x", 0}, {"y", 0}}; };
    json rotStep = step("f2", 3), flipStep = step("f2", 3);
    rotStep["flag"] = "+ROT_90";
    flipStep["flag"] = "+FLIP_X";
    // "turn" ends with an unflagged step on purpose: it shows whether the rotation and mirroring
    // of the two steps before it are taken back.
    d["anim"] = {{"walk", {step("f4", 3), step("f2", 3), step("f4", 6)}},
                 {"turn", {rotStep, flipStep, step("f2", 3)}},
                 {"rot", {step("rot", 3)}},
                 {"flip", {step("flip", 3)}},
                 {"still", {step("f4", 3)}}};
    return d;
}

// The members are built in the order they stand, and later ones take references to earlier ones,
// so the order matters. Sprites are locals of the tests and are destroyed before the engine and
// the resources they use.
class AspriteTest : public ::testing::Test {
  protected:
    TempTree tree;
    std::unique_ptr<Cfg> cfg = testing::makeCfg({});
    SpTools sp{tree.fs(), *cfg, "Linux", false};
    Log log{*cfg, tree.fs(), "Linux", [] { return std::int64_t{0}; }};
    MgrRes res{tree.fs(), sp, log, nullptr, [] { return std::string("zh"); }};
    TaskEngine te;
    int engineRequests = 0;
    // The engine is handed over as a function so that a test can tell when it is first asked for,
    // not just whether it is used.
    Asprite mod{res, log, [this]() -> TaskEngine& {
                    ++engineRequests;
                    return te;
                }};
    long long frame = 0;

    void SetUp() override {
        // mods.png: red | green | blue over cyan (8 x 16) | white, then nothing.
        std::vector<std::uint32_t> px(64 * 16, 0);
        // The area below red and green and the columns 40 to 47 stay fully transparent. A module
        // cut from the wrong place would therefore show the background or another colour.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint32_t c = 0;
                if (x < 16 && y < 8)
                    c = RED;
                else if (x < 32 && y < 8)
                    c = GREEN;
                else if (x >= 32 && x < 40)
                    c = y < 8 ? BLUE : CYAN;
                else if (x >= 48)
                    c = WHITE;
                px[size_t(y * 64 + x)] = c;
            }
        putPng("res/images/t/mods.png", 64, 16, px);
        putPng("res/images/t/yellow.png", 16, 16, std::vector<std::uint32_t>(256, YELLOW));
        putPng("res/images/t/badge.png", 4, 4, std::vector<std::uint32_t>(16, WHITE));
        // The data file is stored scrambled here; the test with damaged data stores plain text, so
        // between them both forms go through the loader.
        tree.putResource("res/dat/sprite_t.jsn", enc::scrambleFile(spriteFile().dump()));
    }

    // Returns void because ASSERT_TRUE can be used in void functions alone.
    void putPng(const std::string& name, int w, int h, const std::vector<std::uint32_t>& rgba) {
        std::vector<std::uint8_t> bytes;
        // Shifting by 24, 16, 8 and 0 writes bytes in R, G, B, A order whatever the machine's byte
        // order: GREEN, 0x00FF00FF, becomes 00 FF 00 FF.
        for (std::uint32_t c : rgba)
            for (int s : {24, 16, 8, 0})
                bytes.push_back(std::uint8_t(c >> s));
        std::filesystem::create_directories((tree.root() / name).parent_path());
        ASSERT_TRUE(gfx::Texture::fromRGBA(w, h, bytes.data())->savePNG((tree.root() / name).string()));
    }

    // Uses EXPECT because a function with a return value can't hold an ASSERT. On failure the null
    // pointer is returned along with a recorded failure.
    std::shared_ptr<SpriteData> data() {
        auto d = mod.newSpriteData("dat/sprite_t.jsn");
        EXPECT_TRUE(d);
        return d;
    }

    /// Runs frames of the 60 fps virtual clock through the engine.
    void frames(int n) {
        // The counter goes up before the update, so the first tick is at 16.7 ms and later calls
        // carry on from there. Callbacks that run inside update() get that tick's own time from
        // now().
        for (int i = 0; i < n; ++i)
            te.update(double(++frame) * 1000.0 / 60.0);
    }
    double now() const { return double(frame) * 1000.0 / 60.0; }

    // Each call renders the whole tree again into a new 80 x 40 target, so what is tested must lie
    // inside that area. Places nothing covers read as opaque black, 0x000000FF.
    static std::uint32_t pixel(gfx::DisplayObject& root, int x, int y) {
        auto r = gfx::Renderer::createOffscreen(80, 40);
        r->renderFrame(root);
        return r->pixelAt(x, y);
    }
};

TEST_F(AspriteTest, DataSetCutsModulesPerImage) {
    auto d = data();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sheetCount, 2);
    // Entries are per image, in file order: four modules on the first and one on the second.
    ASSERT_EQ(d->imageCount, (std::vector<int>{4, 1}));
    EXPECT_EQ(d->moduleNames.at("white"), "0x00AB");
    // Frame numbers follow each image's own order.
    EXPECT_EQ(d->moduleMap.at("0x0010"), 1);
    // Compared as a set because the order of modules within an image is not part of what is
    // promised; the numbers must be 1 to 4 with no gap or repeat.
    std::set<int> firstImage;
    for (const char* id : {"0x0001", "0x0002", "0x0003", "0x00AB"})
        firstImage.insert(d->moduleMap.at(id));
    EXPECT_EQ(firstImage, (std::set<int>{1, 2, 3, 4}));
    // The sheet list counts from 0 while image ids count from 1, so sheet[0] belongs to imageId 1.
    EXPECT_EQ(d->sheet[0]->frame(d->moduleMap.at("0x0003")).width, 8);
    EXPECT_EQ(mod.newSpriteData("dat/none.jsn"), nullptr);
    EXPECT_EQ(mod.newSprite(nullptr), nullptr);
    EXPECT_EQ(engineRequests, 0); // the engine is only asked for once a sprite is made
    auto s = mod.newSprite(d);
    EXPECT_EQ(engineRequests, 1);
    // The frame group is the lowest child, which leaves room for attached images above it.
    EXPECT_EQ(s->child(0), s->frameGroup.get());
}

TEST_F(AspriteTest, StepTimesAndTimeScale) {
    auto s = mod.newSprite(data());
    // setAnimation() returns false both for an unknown name and for the animation already set.
    // Choosing one shows nothing yet: the current step is -1 until a step is set or playback
    // begins.
    EXPECT_FALSE(s->setAnimation("nope"));
    ASSERT_TRUE(s->setAnimation("walk"));
    EXPECT_FALSE(s->setAnimation("walk"));
    EXPECT_EQ(s->currentFrame, -1);
    // Whole durations are in seconds, but getFrameSpendTime() gives milliseconds, and its values
    // are running totals up to the end of the step, not the length of that step.
    EXPECT_DOUBLE_EQ(s->getOriginalSpendTime(), 0.4);
    EXPECT_DOUBLE_EQ(s->getFrameSpendTime(1), 100);
    EXPECT_DOUBLE_EQ(s->getFrameSpendTime(2), 200);
    EXPECT_DOUBLE_EQ(s->getFrameSpendTime(3), 400);
    // The end of a step belongs to the next step at 100 ms but to the same step at 200 ms, and
    // times past the 400 ms end stay on the last step. These edges are pinned here because
    // playback picks its step from them.
    for (auto [ms, step] : {std::pair{0.0, 1},
                            {50.0, 1},
                            {99.9, 1},
                            {100.0, 2},
                            {150.0, 2},
                            {200.0, 2},
                            {300.0, 3},
                            {400.0, 3},
                            {500.0, 3}})
        EXPECT_EQ(s->getFrameByTime(ms), step) << ms;

    // Asking for 0.5 s from an animation of 0.4 s gives a scale of 1.25. A scale below 0.05 counts
    // as 0.05, so 0.01 yields 0.02 s and not 0.004 s.
    s->setTimeScaleBySpendTime(0.5);
    EXPECT_DOUBLE_EQ(s->getActualSpendTime(), 0.5);
    s->timescale = 0.01;
    EXPECT_DOUBLE_EQ(s->getActualSpendTime(), 0.4 * 0.05);
    s->restoreTimeScale();
    EXPECT_DOUBLE_EQ(s->getActualSpendTime(), 0.4);
}

TEST_F(AspriteTest, PlaybackWithLoopCountCompletesOnceAndKeepsTheLastStep) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    std::vector<std::pair<int, double>> shown; // step, frame time
    // Set before play() so that the step shown at the start of playback is recorded too.
    s->onFrameChanged = [&](const std::string& name, int step) {
        EXPECT_EQ(name, "walk");
        shown.emplace_back(step, now());
    };
    int completions = 0;
    double completedAt = 0;
    s->play(2, [&] {
        ++completions;
        completedAt = now();
    });
    EXPECT_TRUE(s->isPlaying);
    EXPECT_EQ(s->currentFrame, 1); // shown as the playback begins
    // 120 frames are 2000 ms, well past the two periods of 400 ms, so a second completion or a
    // third period would show up.
    frames(120);
    EXPECT_EQ(completions, 1);
    // Each period ends on the first frame past its end and the next one starts from there.
    EXPECT_GT(completedAt, 800.0);
    // Each of the two periods may run over by up to one frame of 16.7 ms, which makes 833.3 ms the
    // latest end; 1e-9 covers rounding.
    EXPECT_LE(completedAt, 800.0 + 2 * 1000.0 / 60.0 + 1e-9);
    EXPECT_FALSE(s->isPlaying);
    EXPECT_EQ(s->played, 2);
    EXPECT_EQ(s->currentFrame, 3);
    // Step 2 from 100 ms: seen within three frames of it (only every third frame recomputes).
    auto first2 = std::find_if(shown.begin(), shown.end(), [](auto& p) { return p.first == 2; });
    ASSERT_NE(first2, shown.end());
    EXPECT_GE(first2->second, 100.0);
    EXPECT_LE(first2->second, 100.0 + 3 * 1000.0 / 60.0 + 1e-9);
}

TEST_F(AspriteTest, RecomputesOnEveryThirdFrameOnly) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    s->play();
    int changes = 0;
    s->onFrameChanged = [&](const std::string&, int) { ++changes; };
    // Each forced change by hand is undone only on a working call: count how many frames do work.
    int working = 0;
    // The forced change comes before the count is saved, so a higher count afterwards is the
    // engine's doing. From step 1 three toggles give 2, 1, 2, so a recompute three frames later
    // finds a wrong step to put right. Thirty frames should give about ten such corrections; where
    // the playback moves to another step the toggle can already match, hence the margin.
    for (int i = 0; i < 30; ++i) {
        s->setFrame(s->currentFrame == 1 ? 2 : 1, true);
        int before = changes;
        frames(1);
        if (changes > before) ++working;
    }
    EXPECT_GE(working, 9);
    EXPECT_LE(working, 11);
}

// The usual chain: a one-shot animation whose completion starts the next one.
TEST_F(AspriteTest, CompletionMayStartTheNextPlayback) {
    auto s = mod.newSprite(data());
    s->setAnimation("still");
    s->play(1, [&] {
        s->setAnimation("walk");
        s->play();
    });
    // Twelve frames are 200 ms, so the 100 ms one-shot has ended and its callback has started
    // "walk" from inside the engine's update.
    frames(12); // "still" lasts 100 ms
    EXPECT_EQ(s->currentAniName, "walk");
    EXPECT_TRUE(s->isPlaying);
    std::set<int> seen;
    s->onFrameChanged = [&](const std::string&, int step) { seen.insert(step); };
    // 30 frames are 500 ms, longer than the 400 ms period, so all three steps must come by. A step
    // count stuck at one would mean the old playback had taken the new one down with it.
    frames(30);
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
    // One task means the finished playback left nothing behind beside the new one.
    EXPECT_EQ(te.getActualTaskCount(), 1);
}

TEST_F(AspriteTest, EndlessPlaybackNeverCompletesAndStopShowsTheLastStep) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    bool completed = false;
    s->play(-1, [&] { completed = true; });
    // 300 frames are 5 s, about twelve periods of "walk", with a loop count of -1 standing for no
    // end.
    frames(300);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(s->isPlaying);
    // Moves away from the last step first; otherwise step 3 after stop() could be a leftover of
    // the playback.
    s->setFrame(1);
    s->stop();
    EXPECT_FALSE(s->isPlaying);
    EXPECT_EQ(s->currentFrame, 3);
    EXPECT_EQ(s->playTask, nullptr);
    int changes = 0;
    s->onFrameChanged = [&](const std::string&, int) { ++changes; };
    frames(30);
    EXPECT_EQ(changes, 0); // the task is gone
}

TEST_F(AspriteTest, PlaybackLengthIsFixedAtPlayButStepsFollowTheTimeScale) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    s->setTimeScaleBySpendTime(0.5);
    int periods = 0;
    s->play(-1);
    // The old handler is kept and called, since replacing it would cut out the playback's own work
    // at the end of a period.
    s->playTask->onEnded = [&, inner = s->playTask->onEnded](TaskEngine& e) {
        ++periods;
        inner(e);
    };
    EXPECT_DOUBLE_EQ(s->playTask->spendTime, 500);
    // Between 200 and 250 ms the unscaled step would be 3; scaled by 1.25 it is still 2.
    frames(15);
    EXPECT_EQ(s->currentFrame, 2);
    // With a scale of 5 the first step lasts 100 x 5 = 500 ms, so at 483 ms step 1 shows again.
    // The period keeps the 500 ms taken at play(), and so ends by 516 ms.
    s->timescale = 5; // changes the steps shown, not the period
    frames(14);       // 483 ms
    EXPECT_EQ(periods, 0);
    EXPECT_EQ(s->currentFrame, 1);
    frames(2); // 516 ms
    EXPECT_EQ(periods, 1);
}

TEST_F(AspriteTest, PausedPlaybackHoldsItsStep) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    s->play();
    frames(3);
    s->pause();
    int at = *s->currentFrame;
    // The pause lasts 500 ms, more than a whole period, so a clock that kept running would show.
    // Before it 50 ms were played and after it come 150 ms: 200 ms in all, which is still step 2.
    frames(30);
    EXPECT_EQ(s->currentFrame, at);
    s->resume();
    frames(9);
    EXPECT_EQ(s->currentFrame, 2);
}

TEST_F(AspriteTest, SetFrameRedrawsOnlyWhenChangedOrForced) {
    auto s = mod.newSprite(data());
    EXPECT_FALSE(s->setFrame(1)); // no animation yet
    s->setAnimation("walk");
    int changes = 0;
    s->onFrameChanged = [&](const std::string&, int) { ++changes; };
    EXPECT_TRUE(s->setFrame(1));
    EXPECT_FALSE(s->setFrame(1));
    EXPECT_TRUE(s->setFrame(1, true));
    // Steps count from 1, so 0 and 4 are out of range for the three steps of "walk". They are
    // refused without a callback or a change of step, leaving the two changes from the first call
    // and the forced one.
    EXPECT_FALSE(s->setFrame(0));
    EXPECT_FALSE(s->setFrame(4));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(s->currentFrame, 1);
}

TEST_F(AspriteTest, SlotsBeyondAShorterFrameAreHiddenAndReused) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    s->setFrame(1);
    ASSERT_EQ(s->spriteList.size(), 4u);
    // Plain pointers are taken so that the same objects, not just equal ones, can be recognised
    // after the step changes. "f4" needs four slots and "f2" two: the spare pair is hidden, not
    // destroyed.
    std::vector<ModuleGroup*> slots = gfx::live(s->spriteList);
    gfx::Sprite* firstSprite = slots[0]->sprite;
    s->setFrame(2);
    EXPECT_EQ(gfx::live(s->spriteList), slots);
    EXPECT_EQ(slots[0]->sprite, firstSprite); // same image: only the sheet frame changed
    EXPECT_EQ(s->frameGroup->numChildren(), 4);
    EXPECT_TRUE(slots[0]->isVisible && slots[1]->isVisible);
    EXPECT_FALSE(slots[2]->isVisible || slots[3]->isVisible);
    // Slot 1 switched from red to green on the same sheet: same platform sprite, new frame.
    EXPECT_EQ(slots[0]->moduleId, "0x0002");
    EXPECT_EQ(slots[1]->x, 20);
    s->setFrame(3);
    EXPECT_TRUE(slots[3]->isVisible);
    EXPECT_EQ(slots[3]->moduleId, "0x00AB"); // placed as "0x00ab"
    // The fourth placement starts at x = 60, so a white pixel at 61 proves the reused slot is
    // drawn again.
    EXPECT_EQ(pixel(*s, 61, 2), WHITE);
}

TEST_F(AspriteTest, PlacementFlagsKeepTheModuleOnItsTopLeft) {
    auto root = std::make_unique<gfx::Group>();
    auto* s = root->insert(mod.newSprite(data()));
    s->setAnimation("rot");
    s->setFrame(1);
    // The 8 x 16 blue-over-cyan module turned clockwise: 16 x 8, blue on the right.
    Bounds b = s->spriteList[0]->sprite->contentBounds();
    // Turning about a centre or corner would move the module; the bounds show it is shifted back
    // so that its new top left is at 0, 0.
    EXPECT_NEAR(b.xMin, 0, 1e-9);
    EXPECT_NEAR(b.yMin, 0, 1e-9);
    EXPECT_NEAR(b.xMax, 16, 1e-9);
    EXPECT_NEAR(b.yMax, 8, 1e-9);
    EXPECT_EQ(pixel(*root, 12, 4), BLUE);
    EXPECT_EQ(pixel(*root, 3, 4), CYAN);
    // Just under the turned module, which is 8 high. Without the turn this spot would be cyan.
    EXPECT_EQ(pixel(*root, 3, 10), 0x000000FFu);

    // Mirrored top to bottom in place; then mirrored and turned, in the order given.
    s->setAnimation("flip");
    s->setFrame(1);
    EXPECT_EQ(pixel(*root, 3, 3), CYAN);
    EXPECT_EQ(pixel(*root, 3, 12), BLUE);
    // The second copy starts at x = 10. Mirroring first puts cyan on top, and the clockwise turn
    // brings the top to the right: blue from 10 to 18, cyan from 18 to 26. Turning first would
    // leave blue on the right.
    EXPECT_EQ(pixel(*root, 13, 4), BLUE);
    EXPECT_EQ(pixel(*root, 22, 4), CYAN);
    EXPECT_EQ(pixel(*root, 13, 10), 0x000000FFu);
}

TEST_F(AspriteTest, StepFlagsSetOnlyTheirOwnTransform) {
    auto s = mod.newSprite(data());
    s->setAnimation("turn");
    s->setFrame(1);
    EXPECT_EQ(s->frameGroup->rotation, 90);
    s->setFrame(2);
    // The second step mirrors but says nothing about rotation, so the 90 degrees of the step
    // before stay. The unflagged third step resets everything.
    EXPECT_EQ(s->frameGroup->rotation, 90);
    EXPECT_EQ(s->frameGroup->xScale, -1);
    s->setFrame(3);
    EXPECT_EQ(s->frameGroup->rotation, 0);
    EXPECT_EQ(s->frameGroup->xScale, 1);
    EXPECT_EQ(s->frameGroup->yScale, 1);
}

TEST_F(AspriteTest, ReplacementIsPerSpriteAndCrossesImages) {
    auto d = data();
    auto root = std::make_unique<gfx::Group>();
    auto* a = root->insert(mod.newSprite(d));
    auto* b = root->insert(mod.newSprite(d));
    // Puts the second sprite 20 lower so both can be read from one render.
    b->y = 20;
    a->setAnimation("walk");
    b->setAnimation("walk");
    a->setFrame(1);
    b->setFrame(1);
    // A replacement whose target is unknown, by name or by id, is refused. isModuleExists() looks
    // up names, which is why the id "0x0010" is not found.
    EXPECT_FALSE(a->replaceModuleByName("red", "nothing"));
    EXPECT_FALSE(a->replaceModule("0x0001", "0x9999"));
    EXPECT_TRUE(a->isModuleExists("yellow"));
    EXPECT_FALSE(a->isModuleExists("0x0010"));
    ASSERT_TRUE(a->replaceModuleByName("red", "yellow"));
    EXPECT_EQ(a->getReplacedModuleId("0x0001"), "0x0010");
    EXPECT_EQ(a->getReplacedModuleId("0x0002"), "0x0002");
    // The replacement is tied to the module id and not to a slot, so it follows red from the first
    // placement in "f4" to the second in "f2". The slot also has to change to the sheet of image
    // 2.
    a->setFrame(2); // red is the second placement here
    EXPECT_EQ(a->spriteList[1]->moduleId, "0x0010");
    EXPECT_EQ(a->spriteList[1]->imageId, 2);
    EXPECT_EQ(pixel(*root, 21, 2), YELLOW);
    EXPECT_EQ(pixel(*root, 21, 12), YELLOW); // yellow is 16 high
    a->setFrame(1);
    EXPECT_EQ(pixel(*root, 2, 2), YELLOW);
    EXPECT_EQ(pixel(*root, 2, 22), RED); // the other sprite keeps red
    // Looked up by the id in the frame data, although the group found now carries the
    // replacement's id.
    auto g = a->getModule("0x0001");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->moduleId, "0x0010");
    EXPECT_EQ(a->getModule("0x4242"), nullptr);
    EXPECT_FALSE(g->changeModule("0x4242"));
}

TEST_F(AspriteTest, AttachedImagesBobWhileActive) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    EXPECT_EQ(s->addImage("images/t/missing.png"), -1);
    // Indexes count from 1 and a file that can't be loaded gives -1 without using up an index.
    int i = s->addImage("images/t/badge.png");
    ASSERT_EQ(i, 1);
    EXPECT_EQ(s->child(s->numChildren() - 1), s->getImage(1)); // above the frames
    EXPECT_EQ(s->getImage(0), nullptr);
    EXPECT_EQ(s->getImage(2), nullptr);
    s->getImage(1)->y = 10;
    s->activeImage(1);
    s->play();
    double lo = 10, hi = 10, firstMove = 0;
    for (int k = 0; k < 200; ++k) {
        frames(1);
        double y = s->getImage(1)->y;
        // Keeps the first movement that isn't zero, which gives both the direction and the step
        // size; y grows downwards.
        if (firstMove == 0 && y != 10) firstMove = y - 10;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    EXPECT_NEAR(firstMove, 0.15, 1e-9); // starts downwards
    EXPECT_LT(lo, 9.0);
    EXPECT_GT(hi, 11.0);
    // The image turns round once it has passed 1 pixel either side of its start, so it may
    // overshoot by up to one step of 0.15.
    EXPECT_GE(lo, 9.0 - 0.15 - 1e-9);
    EXPECT_LE(hi, 11.0 + 0.15 + 1e-9);
    s->deactiveImage(1);
    double y = s->getImage(1)->y;
    // Playback is still running here, so an unchanged y comes from the deactivation and not from a
    // stopped task.
    frames(30);
    EXPECT_EQ(s->getImage(1)->y, y);
    EXPECT_TRUE(s->removeImage(1));
    EXPECT_FALSE(s->removeImage(2));
    EXPECT_EQ(s->getImage(1), nullptr);
    // Reusing slot 1 would hand an old index to a new image, so indexes held elsewhere keep their
    // meaning.
    EXPECT_EQ(s->addImage("images/t/badge.png"), 2); // the emptied slot stays
}

TEST_F(AspriteTest, ClearRemovesEverythingAndEndsPlayback) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    s->addImage("images/t/badge.png");
    s->play();
    frames(5);
    s->clear();
    EXPECT_EQ(s->numChildren(), 0);
    EXPECT_FALSE(s->frameGroup);
    EXPECT_FALSE(s->isPlaying);
    // Even a forced step is refused after clear(), since the group to draw into is gone.
    EXPECT_FALSE(s->setFrame(1, true));
    frames(30); // no task left to reach the cleared sprite
    EXPECT_EQ(te.getActualTaskCount(), 0);
}

TEST_F(AspriteTest, DestroyedSpriteEndsItsPlayback) {
    auto s = mod.newSprite(data());
    s->setAnimation("walk");
    s->play();
    EXPECT_EQ(te.getActualTaskCount(), 1);
    s.reset();
    // Running frames after the sprite is gone also checks that the engine's update doesn't reach
    // into it.
    frames(30);
    EXPECT_EQ(te.getActualTaskCount(), 0);
}

TEST_F(AspriteTest, MissingModulesImagesAndFramesAreLoggedAndSkipped) {
    json d = spriteFile();
    // Adds one fault of each kind: a missing image file, a module on that image, a module reaching
    // to x = 68 on a 64 wide image, a placement of an unknown module and a step with an unknown
    // frame.
    d["images"].push_back({{"filename", "res/images/t/gone.png"}, {"w", 8}, {"h", 8}});
    d["modules"]["0x0020"] = {{"imageId", 3}, {"x", 0}, {"y", 0}, {"width", 4}, {"height", 4}};
    d["modules"]["0x0021"] = {
        {"imageId", 1}, {"x", 60}, {"y", 0}, {"width", 8}, {"height", 8}}; // past the edge
    d["frames"]["f4"].push_back({{"mid", "0x0020"}, {"x", 0}, {"y", 0}});
    d["frames"]["f4"].push_back({{"mid", "0x7777"}, {"x", 0}, {"y", 0}});
    d["anim"]["walk"].push_back({{"fid", "nope"}, {"t", 3}});
    tree.putResource("res/dat/sprite_bad.jsn", d.dump());
    // Capturing starts before the load, because that is when the messages are written.
    console::Capture cap;
    auto data = mod.newSpriteData("dat/sprite_bad.jsn");
    ASSERT_TRUE(data);
    for (const char* s : {"gone.png", "0x0020", "0x0021", "0x7777", "nope"})
        EXPECT_TRUE(cap.contains(s)) << s;
    // The two added placements and the added step are dropped while the good entries stay, so the
    // counts are those of the intact file.
    EXPECT_EQ(data->frames.at("f4").size(), 4u);
    EXPECT_EQ(data->anim.at("walk").size(), 3u);
    EXPECT_EQ(data->module("0x0021"), nullptr);
    EXPECT_EQ(data->imageCount[0], 4);
    auto s = mod.newSprite(data);
    s->setAnimation("walk");
    EXPECT_TRUE(s->setFrame(1));
    EXPECT_EQ(s->spriteList.size(), 4u);

    // Valid JSON whose root is not an object is refused as a whole, unlike single bad entries.
    tree.putResource("res/dat/sprite_list.jsn", "[1, 2]");
    EXPECT_EQ(mod.newSpriteData("dat/sprite_list.jsn"), nullptr);
}

// The shipped sprite files: every one loads whole, with nothing skipped.
TEST(ShippedSprites, LoadWithoutSkippingAnything) {
    // Reads from the source tree but points the writable side at a temporary directory.
    files::FileSystem fs(
        files::Roots::underDataDir(BM_SOURCE_DIR, std::filesystem::temp_directory_path() / "bm-asprite"));
    auto cfg = testing::makeCfg({});
    SpTools sp{fs, *cfg, "Linux", false};
    Log log{*cfg, fs, "Linux", [] { return std::int64_t{0}; }};
    MgrRes res{fs, sp, log, nullptr, [] { return std::string("zh"); }};
    TaskEngine te;
    Asprite mod{res, log, [&]() -> TaskEngine& { return te; }};
    int files = 0;
    gfx::Group row; // the first step of each file's "stand" (or first) animation, side by side
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(BM_SOURCE_DIR) / "res/dat")) {
        std::string name = e.path().filename().string();
        if (name.rfind("sprite_", 0) != 0) continue;
        ++files;
        // A new capture for each file keeps one file's messages from failing the next.
        console::Capture cap;
        auto d = mod.newSpriteData("dat/" + name);
        ASSERT_TRUE(d) << name;
        EXPECT_FALSE(cap.contains("*debug*")) << name << ":\n" << cap.text();
        EXPECT_FALSE(d->anim.empty()) << name;
        auto s = mod.newSprite(d);
        for (const auto& [ani, steps] : d->anim) {
            s->setAnimation(ani);
            for (int k = 1; k <= int(steps.size()); ++k)
                EXPECT_TRUE(s->setFrame(k, true)) << name << " " << ani;
        }
        // This file is loaded and stepped through like the others but left out of the picture; it
        // has been counted already, so its place in the grid stays empty.
        if (name == "sprite_common.jsn") continue;
        auto* shown = row.insert(mod.newSprite(d));
        shown->setAnimation(d->anim.count("stand") ? "stand" : d->anim.begin()->first);
        shown->setFrame(1);
        // Twelve to a row: the 13th file has index 12, giving x = 40 and y = 230.
        shown->x = 40 + 70 * ((files - 1) % 12);
        shown->y = 110 + 120 * ((files - 1) / 12);
    }
    // Without this the test would pass on a directory with no sprite files.
    EXPECT_GT(files, 0);
    auto r = gfx::Renderer::createOffscreen(860, 360);
    r->setBackground({0.4, 0.5, 0.4, 1});
    // The picture is written for looking at; nothing compares it.
    r->renderFrame(row, std::string(BM_TEST_BINARY_DIR) + "/asprite_shipped.png");
}

} // namespace
} // namespace bm
