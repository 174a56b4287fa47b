// A developer scene that exercises the plug-in bridge end to end, reachable only through
// `--scene demo_advert`: it initialises the plug-in and the three advert networks, asks for a
// rewarded advert once they have answered, and lists every event it hears.
//
// Networks need identifiers and adverts need their switches; where the settings lack them (no
// remote configuration has arrived) the scene supplies house values for this run only, unsaved.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/core/console.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/services/mgr_plugin.h"
#include "src/game/startup/app.h"

namespace bm::game {
namespace {

constexpr const char* kFont = "res/font/IPix.ttf";
constexpr double kAskAnywayMs = 3000; // a network in test mode may never answer

class AdvertDemo : public app::Scene {
  public:
    explicit AdvertDemo(App& app) : app_(app) {}

    void create(app::SceneEvent& e) override {
        const double cw = app_.content().width, ch = app_.content().height;
        auto bg = gfx::Rect::create(cw, ch);
        bg->x = cw / 2;
        bg->y = ch / 2;
        bg->fill = {0.93, 0.88, 0.76, 1};
        e.view->insert(std::move(bg));
        gfx::Text::Options t;
        t.font = app_.fonts().load(app_.resourcePath(kFont), 12);
        t.color = {0.3, 0.15, 0.07, 1};
        t.wrapWidth = cw - 20;
        t.text = "plug-in check";
        if (auto label = gfx::Text::create(std::move(t))) {
            label->anchorX = label->anchorY = 0;
            label->x = 10;
            label->y = 10;
            lines_ = e.view->insert(std::move(label));
        }
        key_ = app_.plugin().addListener([this](const Table& ev) { heard(ev); });
    }

    void show(app::SceneEvent& e) override {
        if (e.phase != app::ScenePhase::Did) return;
        auto& s = app_.settings();
        auto fill = [&](const char* key, Value v) {
            if (s.get(key).isNil()) s.set(key, std::move(v), true);
        };
        fill("ad", "chartboost|vungle|pangle");
        fill("ad_rewarded", true);
        fill("chartboost_id", "house-chartboost");
        fill("chartboost_sign", "house-signature");
        fill("vungle_id", "house-vungle");
        fill("pangle_appid", "house-pangle");
        fill("pangle_appname", "Brindlemoor");
        app_.plugin().init();
        say("plug-in loaded: " + std::string(app_.plugin().isAvailabled() ? "yes" : "no"));
        timer_ =
            app_.platform().timer().performWithDelay(kAskAnywayMs, [this](const app::TimerEvent&) { ask(); });
        // Without a plug-in nothing answers the inits: ask at once.
        if (!app_.plugin().isAvailabled()) ask();
    }

    void destroy(app::SceneEvent&) override {
        app_.platform().timer().cancel(timer_);
        app_.plugin().removeListener(key_);
    }

  private:
    void heard(const Table& ev) {
        std::string line;
        for (const char* k : {"phase", "action", "result", "reason"})
            if (!ev.get(k).isNil())
                line += std::string(line.empty() ? "" : " ") + k + "=" + ev.get(k).toText();
        say(line);
        if (ev.get("action") == Value("init")) {
            inits_.insert(ev.get("phase").toText());
            if (inits_.size() == 3) ask();
        }
        if (ev.get("action") == Value("earnReward")) say("reward received from " + ev.get("phase").toText());
    }

    void ask() {
        if (asked_) return;
        asked_ = true;
        bool ok = app_.plugin().showADRewarded();
        say(std::string("asked for a rewarded advert: ") + (ok ? "true" : "false"));
    }

    void say(const std::string& line) {
        console::print("demo_advert: " + line);
        text_ += "\n" + line;
        if (auto* t = lines_.get()) t->setText(text_);
    }

    App& app_;
    gfx::Handle<gfx::Text> lines_;
    std::string text_ = "plug-in check";
    std::string key_;
    std::set<std::string> inits_;
    std::uint64_t timer_ = 0;
    bool asked_ = false;
};

} // namespace

void registerAdvertDemo(App& app) {
    app.platform().composer().registerScene("demo_advert",
                                            [&app] { return std::make_unique<AdvertDemo>(app); });
}

} // namespace bm::game
