// Scene manager: life cycle, transitions, purge, overlays and their dim background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/rect.h"
#include "platform/display/renderer.h"

using namespace bm;
using namespace bm::app;

namespace {

struct Log {
    std::vector<std::string> lines;
    // Hands over the lines and leaves the list empty, so each check sees only what happened since
    // the previous take.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// Logs every handler call as "<name> <event>", with what the manager reports as current.
class LoggingScene : public Scene {
  public:
    // Keeps references to the log and the manager, so both must exist for as long as the scene is
    // used.
    LoggingScene(Log& log, SceneManager& m) : log_(log), m_(m) {}
    void create(SceneEvent& e) override {
        log_.lines.push_back(sceneName() + " create [" + m_.getSceneName("current") + "|" +
                             m_.getSceneName("overlay") + "]");
        // Fill the content area so touches on the scene land on it.
        auto* r = e.view->insert(gfx::Rect::create(320, 480));
        r->anchorX = r->anchorY = 0;
        r->touchListener = [this](const gfx::TouchEvent& t) {
            if (t.phase == gfx::TouchPhase::Began) log_.lines.push_back(sceneName() + " touched");
            return true;
        };
        // The cast throws unless the parameter is a std::string, so tests that pass parameters to
        // these scenes must wrap a string and not a literal.
        if (e.params && e.params->has_value())
            log_.lines.push_back(sceneName() + " param " + std::any_cast<std::string>(*e.params));
        // The parent is the scene an overlay lies over; scenes entered with gotoScene log no such
        // line.
        if (e.parent) log_.lines.push_back(sceneName() + " over " + e.parent->sceneName());
    }
    void show(SceneEvent& e) override { log_.lines.push_back(sceneName() + " show " + phase(e)); }
    void hide(SceneEvent& e) override { log_.lines.push_back(sceneName() + " hide " + phase(e)); }
    void destroy(SceneEvent&) override { log_.lines.push_back(sceneName() + " destroy"); }

  private:
    static std::string phase(const SceneEvent& e) { return e.phase == ScenePhase::Will ? "will" : "did"; }
    Log& log_;
    SceneManager& m_;
};

struct SceneTest : ::testing::Test {
    std::unique_ptr<Platform> p = createPlatform(PlatformOptions{});
    // Bound from the platform, so it must be declared after it: members are initialised in
    // declaration order.
    SceneManager& m = p->composer();
    Log log;

    SceneTest() {
        for (const char* n : {"a", "b", "pop"})
            m.registerScene(n, [this] { return std::make_unique<LoggingScene>(log, m); });
    }
};

} // namespace

// A request only queues the change, so the current name stays empty until the next frame. The name
// is switched before create runs, which is why "a create" already reports a as current. Without an
// effect, will and did fall in the same frame.
TEST_F(SceneTest, GotoAppliesOnTheNextFrameInLifeCycleOrder) {
    ASSERT_TRUE(m.gotoScene("a"));
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(m.getSceneName("current"), "");
    p->step();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a create [a|]", "a show will", "a show did"}));

    // 300 ms are 18 frames after the one that starts the transition. The 17 steps below reach 283
    // ms, and one more brings the did phases.
    m.gotoScene("b", Effect::Fade, 300);
    p->step();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b create [b|]", "a hide will", "b show will"}));
    EXPECT_EQ(m.getSceneName("current"), "b");
    EXPECT_EQ(m.getSceneName("previous"), "a");
    p->step(17); // 283 ms into the transition
    EXPECT_TRUE(log.take().empty());
    p->step();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a hide did", "b show did"}));
    // Purge is off: a stays, hidden, and comes back without being created again.
    ASSERT_NE(m.getScene("a"), nullptr);
    EXPECT_FALSE(m.getScene("a")->view()->isVisible);
    m.gotoScene("a");
    p->step();
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"b hide will", "a show will", "b hide did", "a show did"}));
}

// One frame starts the change and 12 more make up the 200 ms. The old scene is destroyed only
// after both did phases, so its handlers can still use the view.
TEST_F(SceneTest, PurgeDestroysTheSceneLeftBehindSoItIsBuiltAfresh) {
    m.setPurgeOnSceneChange(true);
    m.gotoScene("a");
    p->step();
    // The handle does not keep the view alive. It turns false once the view is destroyed, which a
    // raw pointer could not show.
    gfx::Handle<> oldView = m.getScene("a")->view()->handle();
    m.gotoScene("b", Effect::Zoom, 200);
    p->step(13);
    auto lines = log.take();
    // The slice below steps back three from the end, so a shorter list must stop the test here.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"a hide did", "b show did", "a destroy"}));
    EXPECT_FALSE(oldView); // the view is gone with the scene
    EXPECT_EQ(m.getScene("a"), nullptr);
    m.gotoScene("a");
    p->step();
    EXPECT_EQ(log.take().front(), "a create [a|]");
}

// An unknown name is refused at once with false. Going to the current scene starts no transition:
// 30 frames, 500 ms, would be enough for the whole fade, yet nothing is logged.
TEST_F(SceneTest, UnknownOrCurrentSceneChangesNothing) {
    EXPECT_FALSE(m.gotoScene("nowhere"));
    EXPECT_FALSE(m.showOverlay("nowhere"));
    m.gotoScene("a");
    p->step();
    log.take();
    m.gotoScene("a", Effect::Fade, 300);
    p->step(30);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(SceneTest, RequestsWaitForARunningTransitionAndParamsArrive) {
    m.gotoScene("a");
    p->step();
    log.take();
    SceneOptions o;
    o.effect = Effect::SlideUp;
    o.time = 100;
    o.params = std::string("level 3");
    m.gotoScene("b", o);
    // Scene a is still current when this is asked, but the request must not be dropped as a change
    // to the current scene, because b will be current by the time its turn comes.
    m.gotoScene("a"); // queued behind b's transition
    p->step();
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"b create [b|]", "b param level 3", "a hide will", "b show will"}));
    p->step(3); // 50 ms: the new view is half-way up, the old one half-way out
    auto* bv = m.getScene("b")->view();
    auto* av = m.getScene("a")->view();
    EXPECT_GT(bv->y, 0);
    EXPECT_LT(bv->y, 480);
    // Both views move as one strip, with the old one exactly a content height of 480 above the new
    // one.
    EXPECT_NEAR(av->y, bv->y - 480, 1e-9);
    p->step(3);
    // The waiting request starts in the frame that ends the transition.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a hide did", "b show did", "b hide will", "a show will",
                                                    "b hide did", "a show did"}));
    // The second change finished in the same frame, so both views must be back at rest with no
    // offset left from the slide.
    EXPECT_EQ(bv->y, 0);
    EXPECT_EQ(av->y, 0);
    EXPECT_EQ(m.getSceneName("current"), "a");
}

// The tap in the middle of the cross-fade reaches neither scene. After 6 more frames, 100 ms, the
// same tap lands on b.
TEST_F(SceneTest, TouchesWaitOutATransition) {
    m.gotoScene("a");
    p->step();
    m.gotoScene("b", Effect::CrossFade, 100);
    p->step();
    log.take();
    p->tap(10, 10);
    EXPECT_TRUE(log.take().empty());
    p->step(6);
    log.take();
    p->tap(10, 10);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b touched"}));
}

TEST_F(SceneTest, ModalOverlayDimSwallowsTouchesAndNonModalLetsThemThrough) {
    m.gotoScene("a");
    p->step();
    // The overlay's own content covers only the top half.
    m.registerScene("half", [this] {
        struct Half : Scene {
            Log* log;
            void create(SceneEvent& e) override {
                auto* r = e.view->insert(gfx::Rect::create(320, 100));
                r->anchorX = r->anchorY = 0;
                r->touchListener = [this](const gfx::TouchEvent& t) {
                    if (t.phase == gfx::TouchPhase::Began) log->lines.push_back("half touched");
                    return true;
                };
            }
        };
        auto s = std::make_unique<Half>();
        // Set before the factory returns, since create runs on the returned scene and its listener
        // uses the pointer.
        s->log = &log;
        return s;
    });
    OverlayOptions modal;
    modal.isModal = true;
    // Opacity 0 is the hard case: an object with alpha 0 is normally not hit, yet the dim of a
    // modal overlay must still take the touch.
    modal.dimOpacity = 0;
    m.showOverlay("half", modal);
    p->step();
    log.take();
    p->tap(10, 50);
    p->tap(10, 300); // outside the overlay's content: the clear dim still takes it
    EXPECT_EQ(log.take(), (std::vector<std::string>{"half touched"}));

    // Hiding and showing are asked for together and both are carried out in the next frame, so the
    // second overlay is open after a single step. It is not modal, so its visible dim lets the tap
    // at y 300 through to the scene.
    m.hideOverlay();
    OverlayOptions loose;
    loose.dimOpacity = 0.5;
    m.showOverlay("half", loose);
    p->step();
    p->tap(10, 300);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a touched"}));
}

// The scene beneath gets no hide event and stays current. When the overlay closes it is destroyed
// even though purging was never turned on, and its box with the dim leaves the layer.
TEST_F(SceneTest, OverlayLifeCycleNamesAndDim) {
    m.gotoScene("a");
    p->step();
    log.take();
    OverlayOptions o;
    o.isModal = true;
    o.effect = Effect::FromTop;
    o.time = 100;
    o.dimOpacity = 0.75;
    m.showOverlay("pop", o);
    p->step();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pop create [a|pop]", "pop over a", "pop show will"}));
    EXPECT_EQ(m.getSceneName("overlay"), "pop");
    p->step(6);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pop show did"}));
    // The overlay sits above the scene over a black dim of the asked opacity.
    auto* box = p->overlayLayer().child(0);
    ASSERT_NE(box, nullptr);
    // The dim is the first child of the box, so it is drawn behind the overlay's view. The cast is
    // needed because child returns a general display object.
    auto* dim = static_cast<gfx::Group*>(box)->child(0);
    EXPECT_DOUBLE_EQ(dim->alpha, 0.75);
    EXPECT_EQ(m.overlay()->view()->y, 0);

    m.hideOverlay(Effect::SlideDown, 100);
    p->step();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pop hide will"}));
    p->step(6);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pop hide did", "pop destroy"}));
    EXPECT_EQ(m.getSceneName("overlay"), "");
    EXPECT_EQ(p->overlayLayer().numChildren(), 0);
    EXPECT_EQ(m.getSceneName("current"), "a");
}

// The overlay runs through its whole closing cycle before b is created, so b's create line shows
// an empty overlay name. The order matters because an overlay belongs to the scene it was opened
// over.
TEST_F(SceneTest, SceneChangeRemovesAnOpenOverlayFirst) {
    m.gotoScene("a");
    m.showOverlay("pop");
    p->step();
    log.take();
    m.gotoScene("b");
    p->step();
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"pop hide will", "pop hide did", "pop destroy", "b create [b|]",
                                        "a hide will", "b show will", "a hide did", "b show did"}));
    EXPECT_EQ(m.getSceneName("overlay"), "");
}

// The first half of the 400 ms shrinks the old view and the second half grows the new one. At 100
// ms the scale is 0.5, and keeping the centre (160, 240) fixed gives an offset of 160 * 0.5 = 80
// and 240 * 0.5 = 120.
TEST_F(SceneTest, ZoomShrinksTheOldViewToTheCentreThenGrowsTheNew) {
    m.gotoScene("a");
    p->step();
    m.gotoScene("b", Effect::Zoom, 400);
    p->step();
    auto* av = m.getScene("a")->view();
    auto* bv = m.getScene("b")->view();
    p->step(6); // 100 ms: a half shrunk, b not yet shown
    EXPECT_NEAR(av->xScale, 0.5, 1e-9);
    EXPECT_NEAR(av->x, 80, 1e-9);
    EXPECT_NEAR(av->y, 120, 1e-9);
    EXPECT_EQ(bv->xScale, 0);
    p->step(18); // 400 ms: done, both views back to rest, a hidden
    EXPECT_EQ(bv->xScale, 1);
    EXPECT_EQ(bv->x, 0);
    EXPECT_FALSE(av->isVisible);
    EXPECT_EQ(av->xScale, 1);
}

// At 300 ms the scale is 0.5 with an offset of (80, 120), so the square at (330, 220) would appear
// at (245, 230), inside the 320 wide frame. It would be 20 pixels wide, so looking at every second
// pixel cannot miss it.
TEST_F(SceneTest, AZoomingViewShowsNothingOfWhatLiesBeyondTheContentArea) {
    // Scene "b" has a red square past the right edge, as a walking-in opponent or a spare tile.
    m.registerScene("wide", [] {
        struct Wide : Scene {
            void create(SceneEvent& e) override {
                auto* r = e.view->insert(gfx::Rect::create(40, 40));
                r->anchorX = r->anchorY = 0;
                r->x = 330, r->y = 220;
                r->fill = {1, 0, 0, 1};
            }
        };
        return std::make_unique<Wide>();
    });
    m.gotoScene("a");
    p->step();
    m.gotoScene("wide", Effect::Zoom, 400);
    p->step(18); // 300 ms: the new view half grown, the square would sit at x 245 unclipped
    auto r = gfx::Renderer::createOffscreen(320, 480);
    ASSERT_TRUE(r);
    r->renderFrame(p->stage());
    int red = 0;
    for (int y = 0; y < 480; y += 2)
        for (int x = 0; x < 320; x += 2)
            red += r->pixelAt(x, y) >> 24 == 0xff && ((r->pixelAt(x, y) >> 16) & 0xff) < 0x40;
    EXPECT_EQ(red, 0);
}

// An unknown name gives None, which is also an ordinary effect value, so the flag is what tells
// the two apart. The flag may be left out, as in the two slide lookups.
TEST(SceneEffects, NamesMapToEffects) {
    bool ok = false;
    EXPECT_EQ(effectByName("zoomOutIn", &ok), Effect::Zoom);
    EXPECT_TRUE(ok);
    EXPECT_EQ(effectByName("slideDown"), Effect::SlideDown);
    EXPECT_EQ(effectByName("fromTop"), Effect::FromTop);
    EXPECT_EQ(effectByName("sparkle", &ok), Effect::None);
    EXPECT_FALSE(ok);
}

// The request comes from inside the scene's own show handler with purging on. If it were applied
// at once, the scene would be destroyed while its handler is still running, so it stays pending
// and a is entered in the next frame.
TEST_F(SceneTest, RequestsMadeByHandlersWaitForTheNextFrame) {
    struct Hop : Scene {
        SceneManager* m;
        void show(SceneEvent& e) override {
            if (e.phase == ScenePhase::Did) m->gotoScene("a");
        }
    };
    m.registerScene("hop", [this] {
        auto s = std::make_unique<Hop>();
        s->m = &m;
        return s;
    });
    m.setPurgeOnSceneChange(true);
    m.gotoScene("hop");
    p->step();
    EXPECT_EQ(m.getSceneName("current"), "hop");
    EXPECT_TRUE(m.hasPending());
    p->step();
    EXPECT_EQ(m.getSceneName("current"), "a");
    EXPECT_EQ(m.getScene("hop"), nullptr); // purged once a was entered
}
