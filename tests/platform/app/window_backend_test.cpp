// The window backend on SDL's dummy video driver: real frames in real time, window events turned
// into touches (through the letterbox), keys and system events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "platform/app/platform.h"
#include "platform/display/rect.h"

using namespace bm;
using namespace bm::app;

namespace {

std::unique_ptr<Platform> window() {
    PlatformOptions o;
    o.headless = false;
    o.display = {320, 480, 60};
    o.windowWidth = 640; // twice wider than tall content needs: bars left and right
    o.windowHeight = 480;
    return createPlatform(o);
}

void push(const SDL_Event& e) {
    SDL_Event copy = e;
    SDL_PushEvent(&copy);
}

} // namespace

TEST(WindowBackend, MouseBecomesTouchAtContentCoordinatesAndCloseExits) {
    auto p = window();
    if (!p) GTEST_SKIP() << "no window on this machine";
    EXPECT_FALSE(p->isHeadless());
    auto* r = p->stage().insert(gfx::Rect::create(320, 480));
    r->anchorX = r->anchorY = 0;
    std::vector<Point> began;
    r->touchListener = [&](const gfx::TouchEvent& e) {
        if (e.phase == gfx::TouchPhase::Began) began.push_back(e.pos);
        return true;
    };
    std::vector<SystemEvent> sys;
    std::vector<std::string> keys;
    p->addSystemListener([&](SystemEvent e) { sys.push_back(e); });
    p->addKeyListener([&](const KeyEvent& k) {
        keys.push_back(k.keyName);
        return true;
    });

    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 320; // window centre: content centre, with 160-pixel bars at each side
    e.button.y = 240;
    push(e);
    e.type = SDL_MOUSEBUTTONUP;
    push(e);
    std::vector<std::string> typed;
    p->addTextListener([&](const TextEvent& t) {
        typed.push_back(t.text);
        return true;
    });
    p->setTextInputActive(true);
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    SDL_strlcpy(t.text.text, "语", sizeof t.text.text);
    push(t);
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_AC_BACK;
    push(k);
    p->step(2);
    ASSERT_EQ(began.size(), 1u);
    EXPECT_NEAR(began[0].x, 160, 1);
    EXPECT_NEAR(began[0].y, 240, 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"back"}));
    EXPECT_EQ(typed, (std::vector<std::string>{"语"}));
    EXPECT_GT(p->getTimer(), 0);

    SDL_Event q{};
    q.type = SDL_QUIT;
    push(q);
    EXPECT_LE(p->run({.frames = 30}), 2);
    EXPECT_EQ(sys.back(), SystemEvent::Exit);
}

TEST(WindowBackend, FramesKeepRealTimePace) {
    auto p = window();
    if (!p) GTEST_SKIP() << "no window on this machine";
    p->step(6);
    // Six frames at 60 per second take at least 100 ms of real time, counted from the start.
    EXPECT_GE(p->getTimer(), 99.0);
}
