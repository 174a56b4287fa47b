// Alerts, the activity indicator, URLs, badge, system events, screenshots and texture memory,
// on the headless platform.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/texture.h"

using namespace bm;
using namespace bm::app;

namespace {

// The fixture lays a touch counter over the scene layer, so sceneTouches tells a test whether a
// tap got through to the scene or was held back by something in the system layer.
struct ServicesTest : ::testing::Test {
    std::unique_ptr<Platform> p = createPlatform(PlatformOptions{});
    int sceneTouches = 0;

    ServicesTest() {
        auto* r = p->sceneLayer().insert(gfx::Rect::create(320, 480));
        // With both anchors at zero the rectangle reaches from (0, 0) to (320, 480), which takes
        // in the taps at (5, 5) and (160, 240).
        r->anchorX = r->anchorY = 0;
        r->touchListener = [this](const gfx::TouchEvent& e) {
            if (e.phase == gfx::TouchPhase::Began) ++sceneTouches;
            return true;
        };
    }

    // Content point in the middle of the named alert button.
    Point buttonCentre(int i) {
        // The last child of the system layer is taken to be the front alert. The cast is
        // unchecked, so call this only while an alert is the front object there.
        auto* root = static_cast<gfx::Group*>(p->systemLayer().child(p->systemLayer().numChildren() - 1));
        for (auto& c : root->children())
            if (c->name == "alertButton" + std::to_string(i)) {
                Bounds b = c->contentBounds();
                return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
            }
        // ADD_FAILURE marks the test as failed but does not leave the function, so a point still
        // has to be returned.
        ADD_FAILURE() << "no button " << i;
        return {};
    }
};

} // namespace

TEST_F(ServicesTest, AlertButtonsReachTheListenerAndBlockEverythingBelow) {
    std::vector<int> pressed;
    AlertId id = p->showAlert("", "New version", {"OK", "Cancel"}, [&](const AlertResult& r) {
        // This check runs only if the listener is called; the comparison of pressed further down
        // proves that it was, and just once.
        EXPECT_EQ(r.action, AlertAction::Clicked);
        pressed.push_back(r.index);
    });
    // An ASSERT, because the lines below index element 0 and must not run on an empty list.
    ASSERT_EQ(p->alerts().size(), 1u);
    EXPECT_EQ(p->alerts()[0].id, id);
    EXPECT_EQ(p->alerts()[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    p->tap(5, 5); // outside the dialog: swallowed
    EXPECT_EQ(sceneTouches, 0);
    Point cancel = buttonCentre(1);
    p->tap(cancel.x, cancel.y);
    EXPECT_EQ(pressed, (std::vector<int>{1}));
    EXPECT_TRUE(p->alerts().empty());
    // The same tap that was swallowed before now reaches the scene, so the closed alert has left
    // nothing behind that takes touches.
    p->tap(5, 5);
    EXPECT_EQ(sceneTouches, 1);
}

TEST_F(ServicesTest, PressingAndCancellingAlertsFromCode) {
    std::vector<std::string> got;
    // Makes a listener that writes its tag and the outcome into got. The tag is captured by value
    // because the string passed in is gone by the time the alert reports.
    auto listener = [&](const std::string& tag) {
        return [&got, tag](const AlertResult& r) {
            got.push_back(
                tag + (r.action == AlertAction::Cancelled ? " cancelled" : " " + std::to_string(r.index)));
        };
    };
    AlertId lower = p->showAlert("Error", "Saved file load failed\r\nbad", {}, listener("lower"));
    p->showAlert("t", "m", {"Yes", "No"}, listener("upper"));
    // Element 0 is the alert opened first, although the second one lies on top of it.
    EXPECT_EQ(p->alerts()[0].buttons, (std::vector<std::string>{"OK"})); // no buttons: one OK
    // The upper alert has buttons 0 and 1, so index 2 is refused and the alert stays open for the
    // next press.
    EXPECT_FALSE(p->pressAlertButton(2));
    EXPECT_TRUE(p->pressAlertButton(0)); // the top one
    // Cancelling goes by id, while pressing goes to the top alert. The second cancel fails because
    // the id is no longer open, and the press after it because no alert is left.
    EXPECT_TRUE(p->cancelAlert(lower));
    EXPECT_FALSE(p->cancelAlert(lower));
    EXPECT_FALSE(p->pressAlertButton(0));
    EXPECT_EQ(got, (std::vector<std::string>{"upper 0", "lower cancelled"}));
    EXPECT_EQ(p->systemLayer().numChildren(), 0);
}

TEST_F(ServicesTest, ActivityIndicatorTakesTouchesWhileShown) {
    p->setActivityIndicator(true);
    EXPECT_TRUE(p->activityIndicator());
    p->step(3);
    p->tap(160, 240);
    EXPECT_EQ(sceneTouches, 0);
    p->setActivityIndicator(false);
    // The tap is repeated at the same point, so the only difference from the swallowed one is that
    // the indicator is off.
    p->tap(160, 240);
    EXPECT_EQ(sceneTouches, 1);
    EXPECT_EQ(p->systemLayer().numChildren(), 0);
}

TEST_F(ServicesTest, SystemLayerStaysInFrontOfLaterStageObjects) {
    p->setActivityIndicator(true);
    auto* late = p->stage().insert(gfx::Rect::create(320, 480));
    late->anchorX = late->anchorY = 0;
    late->touchListener = [](const gfx::TouchEvent&) { return true; };
    p->step();
    // The last child is the front one. The system layer has to be last again after a frame, even
    // though a full-size object was added to the stage after the indicator came up.
    EXPECT_EQ(p->stage().child(p->stage().numChildren() - 1), &p->systemLayer());
}

TEST(OpenURL, OnlyWebAndMailURLsArePassedOnAndEveryRequestIsRecorded) {
    struct Case {
        const char* url;
        bool ok;
    };
    // The refused entries break different rules: a leading dash, no scheme, a line break inside, a
    // scheme starting with a digit, nothing after the colon, or a scheme other than web and mail.
    // "httpx" shows that a matching prefix is not enough, and "HTTP" that capitals are accepted.
    for (Case c : {Case{"https://example.com/policy/privacy.html", true},
                   Case{"mailto:someone@example.com", true}, Case{"--help", false}, Case{"-https://x", false},
                   Case{"", false}, Case{"no scheme", false}, Case{"http://x\n--y", false},
                   Case{"1http://x", false}, Case{"http:", false}, Case{"HTTP://example.com", true},
                   Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                   Case{"steam://run/1", false}, Case{"ms-settings:x", false}, Case{"httpx://x", false}}) {
        EXPECT_EQ(isOpenableURL(c.url), c.ok) << c.url;
    }
    auto p = createPlatform(PlatformOptions{});
    EXPECT_TRUE(p->openURL("https://example.com"));
    EXPECT_FALSE(p->openURL("--version"));
    // The refused request is in the list too, so its length counts requests and not the URLs
    // passed on.
    EXPECT_EQ(p->openedURLs(), (std::vector<std::string>{"https://example.com", "--version"}));
}

TEST(SystemEvents, RunSendsStartOnceAndExitEndsIt) {
    auto p = createPlatform(PlatformOptions{});
    std::vector<SystemEvent> got;
    p->addSystemListener([&](SystemEvent e) { got.push_back(e); });
    p->timer().performWithDelay(500, [&](const TimerEvent&) { p->systemEvent(SystemEvent::Exit); });
    // At 60 frames a second, 500 ms is 30 frames, so the timer's Exit ends the run there, long
    // before the limit of 1000.
    EXPECT_EQ(p->run({.frames = 1000}), 30);
    p->setBadge(4);
    EXPECT_EQ(p->badge(), 4);
    p->systemEvent(SystemEvent::Suspend);
    p->systemEvent(SystemEvent::Resume);
    EXPECT_EQ(got, (std::vector<SystemEvent>{SystemEvent::Start, SystemEvent::Exit, SystemEvent::Suspend,
                                             SystemEvent::Resume}));
}

TEST(Screenshot, FractionalContentHeightGivesTheDevicesPixelSize) {
    // A 1536x2048 device shows 416 x 554.67 units at 3.69 pixels each.
    PlatformOptions o;
    // The height stays a fraction on purpose: 554.67 x 3.6923 gives 2048, while a height rounded
    // to 554 or 555 before scaling would come out near 2046 or 2049.
    o.display = {416, 2048.0 * 416 / 1536, 60};
    o.screenshotScale = 1536.0 / 416;
    auto p = createPlatform(o);
    p->composer().registerScene("empty", [] { return std::make_unique<Scene>(); });
    p->composer().gotoScene("empty");
    auto path = std::filesystem::path(::testing::TempDir()) / "app_screenshot_fractional.png";
    p->run({.frames = 1, .screenshotPath = path.string()});
    SDL_Surface* s = IMG_Load(path.string().c_str());
    // IMG_Load returns null on failure, so the test has to stop here before it reads the size.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 1536);
    EXPECT_EQ(s->h, 2048);
    SDL_FreeSurface(s);
}

TEST(Screenshot, RunWritesTheStageAsAPngWithTheOverlayDimOverTheScene) {
    PlatformOptions o;
    o.display = {100, 80, 60};
    auto p = createPlatform(o);
    auto& m = p->composer();
    struct Red : Scene {
        void create(SceneEvent& e) override {
            auto* r = e.view->insert(gfx::Rect::create(100, 80));
            r->anchorX = r->anchorY = 0;
            r->fill = {1, 0, 0, 1};
        }
    };
    m.registerScene("red", [] { return std::make_unique<Red>(); });
    m.registerScene("empty", [] { return std::make_unique<Scene>(); });
    m.gotoScene("red");
    OverlayOptions ov;
    ov.dimOpacity = 0.5;
    m.showOverlay("empty", ov);
    auto path = std::filesystem::path(::testing::TempDir()) / "app_screenshot.png";
    // A picture left by an earlier run would satisfy the existence check below, so it is removed
    // first.
    std::filesystem::remove(path);
    p->run({.frames = 2, .screenshotPath = path.string()});
    ASSERT_TRUE(std::filesystem::exists(path));
    SDL_Surface* s = IMG_Load(path.string().c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 100);
    EXPECT_EQ(s->h, 80);
    // The loaded PNG may have another pixel layout; RGBA32 puts the bytes in the order red, green,
    // blue, alpha on every machine.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    // Row 40, column 50 is the middle of the 100 x 80 picture. Rows are pitch bytes apart, which
    // may be more than 100 x 4.
    auto* px = static_cast<Uint8*>(rgba->pixels) + 40 * rgba->pitch + 50 * 4;
    EXPECT_NEAR(px[0], 128, 2); // red dimmed by half
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 0);
    SDL_FreeSurface(rgba);
    SDL_FreeSurface(s);
}

TEST(Screenshot, TwoPlatformsCountOnlyTheTextureMemoryTheyHold) {
    // 8 x 4 pixels at 4 bytes each make 128 bytes, the figure expected below for each platform
    // that has drawn the texture.
    std::vector<std::uint8_t> white(8 * 4 * 4, 255);
    auto t = gfx::Texture::fromRGBA(8, 4, white.data(), "white");
    ASSERT_NE(t, nullptr);
    PlatformOptions o;
    o.display = {16, 16, 60};
    auto a = createPlatform(o);
    auto b = createPlatform(o);
    a->stage().insert(gfx::Image::create(t));
    b->stage().insert(gfx::Image::create(t));
    EXPECT_EQ(a->textureMemory(), 0u); // headless draws only for screenshots
    auto path = std::filesystem::path(::testing::TempDir()) / "app_texture_memory.png";
    ASSERT_TRUE(a->screenshot(path.string()));
    EXPECT_EQ(a->textureMemory(), 8u * 4 * 4);
    // Both stages share one texture object, yet drawing it in the first platform must not add to
    // the count of the second.
    EXPECT_EQ(b->textureMemory(), 0u);
    ASSERT_TRUE(b->screenshot(path.string()));
    EXPECT_EQ(b->textureMemory(), 8u * 4 * 4);
    b.reset();
    // Destroying the second platform takes away only its own share; the first still counts its 128
    // bytes.
    EXPECT_EQ(a->textureMemory(), 8u * 4 * 4);
}
