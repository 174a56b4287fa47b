/*
 * Checks particle emitters by feeding them made-up times and counting or measuring what lives
 * afterwards. Some tests drive a ParticleSystem with absolute times in milliseconds through the
 * Frames helper, while others step an Emitter directly by elapsed milliseconds. Motionless,
 * long-lived particles make counts equal births, so rates, delays and caps can be compared
 * exactly. The last test renders two emitters off screen and reads pixels back.
 */
#include "platform/particles/particles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/core/random.h"
#include "platform/display/renderer.h"
#include "platform/display/texture.h"

namespace bm::particles {
namespace {

// The colour is packed as 0xRRGGBBAA, so 0xff0000ff fills the texture with opaque red.
std::shared_ptr<gfx::Texture> solid(int w, int h, std::uint32_t rgba) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = std::uint8_t(rgba >> 24);
        px[i + 1] = std::uint8_t(rgba >> 16);
        px[i + 2] = std::uint8_t(rgba >> 8);
        px[i + 3] = std::uint8_t(rgba);
    }
    return gfx::Texture::fromRGBA(w, h, px.data(), "solid");
}

// Two 8x8 frames side by side: red, then green.
std::shared_ptr<gfx::Texture> twoFrames() {
    std::vector<std::uint8_t> px(16 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // A row is 16 pixels of 4 bytes, so the first green pixel, x = 8 on row 0, starts at
            // byte 32.
            auto* p = &px[static_cast<std::size_t>((y * 16 + x) * 4)];
            p[0] = x < 8 ? 255 : 0;
            p[1] = x < 8 ? 0 : 255;
            p[2] = 0;
            p[3] = 255;
        }
    return gfx::Texture::fromRGBA(16, 8, px.data(), "two");
}

/// A type whose particles stand still, so positions and colours are exact.
ParticleType still(double lifeMs) {
    ParticleType t;
    t.speed = 0;
    t.lifeSpan = lifeMs;
    return t;
}

// Keeps a started system and its clock together. random is declared before sys because sys is
// built from it, and members are constructed in that order.
struct Frames {
    bm::Random random;
    ParticleSystem sys{random};
    double now = 0;
    Frames() {
        sys.start();
        sys.update(0);
    }
    void run(double ms, double step = 10) {
        // Time carries over between calls, and only whole steps are taken: run(25) would advance
        // 20 ms. The 1e-9 keeps rounding in the summed steps from dropping the last one.
        for (double end = now + ms; now + step <= end + 1e-9;) {
            now += step;
            sys.update(now);
        }
    }
};

TEST(Particles, ContinuousEmitterEmitsAtItsRateUntilStoppedThenDrains) {
    Frames f;
    Emitter* e = f.sys.createEmitter("e1");
    ASSERT_NE(e, nullptr);
    // The arguments are type, births per second, duration and delay, the last two in seconds. A
    // life of 10 s outlasts the 2 s run, so no death disturbs the counts: 20 after one second, 30
    // after another half.
    e->setType(std::make_shared<ParticleType>(still(10000)), 20, 9999, 0);
    e->start();
    f.run(1000);
    EXPECT_EQ(e->particleCount(), 20);
    f.run(500);
    EXPECT_EQ(e->particleCount(), 30);
    e->stop();
    // After stop no births are added, yet the 30 living particles stay until they are cleared.
    f.run(500);
    EXPECT_EQ(e->particleCount(), 30);
    EXPECT_FALSE(e->isEmitting());
    e->clearParticles();
    EXPECT_EQ(e->particleCount(), 0);
}

TEST(Particles, DelayDurationLoopingAndCap) {
    struct Case {
        const char* label;
        double delay, duration;
        bool looping;
        int maxParticles;
        double runMs;
        int expected;
    };
    // All cases emit 10 per second for one second. A 0.5 s delay leaves time for 5 births, a 0.3 s
    // duration for 3, looping gives the full 10, and the cap keeps 4 of them.
    for (const Case c : {Case{"delay holds births back", 0.5, 9999, true, 256, 1000, 5},
                         Case{"duration ends a non-looping emitter", 0, 0.3, false, 256, 1000, 3},
                         Case{"looping restarts the duration", 0, 0.3, true, 256, 1000, 10},
                         Case{"births beyond the cap are dropped", 0, 9999, true, 4, 1000, 4}}) {
        SCOPED_TRACE(c.label);
        Frames f;
        Emitter* e = f.sys.createEmitter("e");
        ParticleType t = still(100000);
        t.maxParticles = c.maxParticles;
        e->setType(std::make_shared<ParticleType>(t), 10, c.duration, c.delay);
        e->looping = c.looping;
        e->start();
        f.run(c.runMs);
        EXPECT_EQ(e->particleCount(), c.expected);
    }
}

TEST(Particles, MotionFollowsSpeedAngleAndGravityAndParticlesDieAtTheirLifeSpan) {
    bm::Random random;
    Emitter e("m", random);
    ParticleType t;
    t.speed = 100;
    t.angle = 90; // straight down on a y-down screen
    t.gravityX = 40;
    t.lifeSpan = 1000;
    // With startOneShot the second argument is the size of the burst, here one particle, not a
    // rate.
    e.setType(std::make_shared<ParticleType>(t), 1, 0, 0);
    e.startOneShot();
    e.advance(1); // the burst is born
    ASSERT_EQ(e.particleCount(), 1);
    // 50 steps of 10 ms make half a second: 100 units/s gives y = 50. The 1 ms step of the birth
    // must not move the particle, or y would be 50.1.
    for (int i = 0; i < 50; ++i)
        e.advance(10);
    const Particle& p = e.particles()[0];
    EXPECT_NEAR(p.y, 50, 1e-6);
    EXPECT_NEAR(p.vx, 20, 1e-6); // 40 units/s² for half a second
    // Only the sign is checked, since the exact distance under acceleration depends on how the
    // steps are integrated.
    EXPECT_GT(p.x, 0);
    // These steps bring the age to 990 ms, still alive; the next one reaches 1000 and the particle
    // is gone.
    for (int i = 0; i < 49; ++i)
        e.advance(10);
    EXPECT_EQ(e.particleCount(), 1);
    e.advance(10);
    EXPECT_EQ(e.particleCount(), 0);
}

TEST(Particles, OneShotBurstsThenReportsOnceWhenAllHaveDied) {
    Frames f;
    Emitter* e = f.sys.createEmitter("e7");
    e->setType(std::make_shared<ParticleType>(still(200)), 8, 0, 0);
    e->looping = false;
    std::vector<EmitterEvent> reports;
    e->listener = [&](const EmitterEvent& ev) {
        // The event is copied before the emitter is deleted, so the checks below don't rely on the
        // emitter. From then on e dangles, which is why the later lookup goes by name.
        reports.push_back(ev);
        f.sys.deleteEmitter(ev.name); // deleting itself from its own report is allowed
    };
    e->startOneShot();
    f.run(10);
    EXPECT_EQ(e->particleCount(), 8);
    // Born at 10 ms, the burst is 180 ms old here, short of its 200 ms life; the following run
    // takes it past that.
    f.run(180);
    EXPECT_TRUE(reports.empty());
    f.run(100);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].phase, "finished");
    EXPECT_EQ(reports[0].name, "e7");
    EXPECT_EQ(f.sys.emitter("e7"), nullptr);
    f.run(100);
    EXPECT_EQ(reports.size(), 1u);
}

TEST(Particles, EmittersAreKnownByNameUntilDeletedOrDestroyedWithTheirTree) {
    bm::Random random;
    ParticleSystem sys{random};
    auto tree = std::make_unique<gfx::Group>();
    Emitter* a = sys.createEmitter("a", tree.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent(), tree.get());
    EXPECT_EQ(sys.createEmitter("a"), nullptr); // name taken
    Emitter* b = sys.createEmitter("b");
    EXPECT_EQ(sys.emitter("b"), b);
    EXPECT_EQ(sys.emitterCount(), 2);
    // The group owns emitter a, so a dangles from here on, and the system must have dropped the
    // name by itself.
    tree.reset(); // a layout torn down destroys its emitters
    EXPECT_EQ(sys.emitter("a"), nullptr);
    EXPECT_NE(sys.createEmitter("a"), nullptr); // the name is free again
    EXPECT_TRUE(sys.deleteEmitter("b"));
    EXPECT_FALSE(sys.deleteEmitter("b"));
    // The second "a" is the one left.
    EXPECT_EQ(sys.emitterCount(), 1);
}

TEST(Particles, UpdateWaitsForStartAndCutsLongStalls) {
    bm::Random random;
    ParticleSystem sys{random};
    Emitter* e = sys.createEmitter("e");
    e->setType(std::make_shared<ParticleType>(still(100000)), 100, 9999, 0);
    e->start();
    sys.update(0);
    sys.update(1000);
    EXPECT_EQ(e->particleCount(), 0); // not started
    sys.start();
    sys.update(1000);
    // At 100 births per second, the 100 ms that count give 10; the uncut 5 s would ask for 500.
    sys.update(6000); // a 5 s stall counts as 100 ms
    EXPECT_EQ(e->particleCount(), 10);
}

TEST(Particles, UniformSheetCutsRowsFromTheTopLeft) {
    auto tex = solid(64, 64, 0xffffffff);
    auto sheet = uniformSheet(tex, 32, 32, 4);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->numFrames(), 4);
    // Frames are numbered from 1, row by row: 2 is at (32, 0), 3 at (0, 32) and 4 at (32, 32). A
    // 64x64 texture holds just these four.
    EXPECT_EQ(sheet->frame(2).x, 32);
    EXPECT_EQ(sheet->frame(3).x, 0);
    EXPECT_EQ(sheet->frame(3).y, 32);
    EXPECT_EQ(sheet->frame(4).width, 32);
    EXPECT_EQ(uniformSheet(tex, 32, 32, 5), nullptr); // a fifth frame does not fit
    EXPECT_EQ(uniformSheet(tex, 0, 32, 1), nullptr);
    EXPECT_EQ(uniformSheet(nullptr, 32, 32, 1), nullptr);
}

// Drawn through the real off-screen renderer: colour and opacity blend over life, frames animate.
TEST(Particles, DrawsColourOverLifeAndAnimatedFrames) {
    auto r = gfx::Renderer::createOffscreen(40, 20);
    ASSERT_NE(r, nullptr);
    gfx::Group root;
    bm::Random random;

    ParticleType fade = still(1000);
    fade.texture = solid(8, 8, 0xffffffff);
    fade.startColor = {1, 0, 0, 1};
    fade.endColor = {0, 0, 1, 0};
    // The group owns the emitter; the returned pointer is used to place and step it. The two
    // emitters sit 20 pixels apart, so their 8-pixel images don't overlap and x = 20 shows the
    // background.
    auto* a = root.insert(std::make_unique<Emitter>("fade", random));
    a->x = 10;
    a->y = 10;
    a->setType(std::make_shared<ParticleType>(fade), 1, 0, 0);
    a->startOneShot();

    ParticleType anim = still(1000);
    anim.sheet = uniformSheet(twoFrames(), 8, 8, 2);
    anim.frames = {1, 2};
    anim.animationFrames = {1, 2};
    auto* b = root.insert(std::make_unique<Emitter>("anim", random));
    b->x = 30;
    b->y = 10;
    b->setType(std::make_shared<ParticleType>(anim), 1, 0, 0);
    b->startOneShot();

    a->advance(1);
    b->advance(1);
    r->renderFrame(root);
    EXPECT_EQ(r->pixelAt(10, 10), 0xff0000ffu); // fresh: red, opaque
    EXPECT_EQ(r->pixelAt(30, 10), 0xff0000ffu); // first frame
    // The ages differ on purpose: fade is taken to about half its life for the blend, while anim
    // goes well past 500 ms, where its two frames change over.
    a->advance(499);
    b->advance(599);
    r->renderFrame(root);
    const std::uint32_t mid = r->pixelAt(10, 10); // half-way to transparent blue over black
    // Half-way, red and blue are each about 0.5 and so is opacity, so over black each gives 0.5 *
    // 0.5 * 255, about 64. The tolerance of 2 covers rounding and the age being just short of
    // half.
    EXPECT_NEAR(int(mid >> 24), 64, 2);
    EXPECT_EQ(int(mid >> 16 & 0xff), 0);
    EXPECT_NEAR(int(mid >> 8 & 0xff), 64, 2);
    EXPECT_EQ(r->pixelAt(30, 10), 0x00ff00ffu); // second half of life: second frame
    EXPECT_EQ(r->pixelAt(20, 10), 0x000000ffu);
}

} // namespace
} // namespace bm::particles
