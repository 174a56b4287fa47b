#include "src/game/screens/pop_settings.h"

#include "platform/app/platform.h"
#include "platform/audio/audio.h"
#include "platform/display/rect.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_audio.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/services/mgr_plugin.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/mgr_msgbox.h"
#include "src/common/widgets/ui_label.h"
#include "src/game/data/cst.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/app.h"

namespace bm::game {

namespace {

constexpr const char* kMusicKey = "Settings.Music";
constexpr const char* kSoundKey = "Settings.Sound";
constexpr double kBackgroundSize = 3000;

bool switchOn(App& app, const char* key) {
    const Value v = app.settings().get(key);
    return v.isNil() || app.settings().getInt(key) != 0;
}

/// A touch that ended on the button it began on (one released off it comes as Cancelled).
bool releasedOn(const TuiEvent& e) {
    return e.kind == TuiEvent::Kind::Button && e.phase == TuiPhase::Ended;
}

} // namespace

const std::vector<LearnSwitch>& learnSwitches() {
    // The default first: an unset setting shows it.
    static const std::vector<LearnSwitch> all = {
        {"btnLearnCard",
         "learn.card",
         {Value("brief"), Value("hold"), Value("off")},
         {"brief", "hold", "off"}},
        {"btnLearnReview", "learn.review", {Value(false), Value(true)}, {"off", "on"}},
        {"btnLearnTimer", "learn.timer", {Value(10), Value(20), Value(0)}, {"timer10", "timer20", "timer0"}},
        {"btnLearnBigText", "learn.bigtext", {Value(false), Value(true)}, {"off", "on"}},
        {"btnLearnColourBlind", "learn.colourblind", {Value(false), Value(true)}, {"off", "on"}},
        {"btnLearnVoice", "learn.voice", {Value(false), Value(true)}, {"off", "on"}},
    };
    return all;
}

std::size_t learnSwitchIndex(const MgrSettings& settings, const LearnSwitch& sw) {
    if (settings.get(sw.key).isNil()) return 0;
    for (std::size_t i = 0; i < sw.values.size(); ++i) {
        const Value& v = sw.values[i];
        if ((v.isString() && settings.getStr(sw.key) == v.asString()) ||
            (v.isBool() && settings.getBool(sw.key) == v.asBool()) ||
            (v.isNumber() && settings.getInt(sw.key) == v.asNumber()))
            return i;
    }
    return 0; // an unknown value acts as the default
}

bool musicOn(App& app) {
    return switchOn(app, kMusicKey);
}
bool soundOn(App& app) {
    return switchOn(app, kSoundKey);
}

// ---------------------------------------------------------------- settings

PopSettings::PopSettings(App& app) : app_(app) {}

TuiElement* PopSettings::tui() const {
    return tui::element(root_.get());
}

void PopSettings::create(app::SceneEvent& e) {
    app_.game().audio("pop");
    auto tree = app_.tui().loadtui("pop_settings.tui", [this](const TuiEvent& ev) { return onTouch(ev); });
    if (!tree) {
        app_.log().debug("pop_settings: pop_settings.tui cannot be built");
        return;
    }
    TuiElement* root = tui::insert(*e.view, std::move(tree));
    root_ = root->obj().handle();
    updateButton();
    if (auto* ver = root->tui_all<UiLabel>("lblVer")) ver->setTextParams({Value(app_.cfg().version)});
}

void PopSettings::show(app::SceneEvent& e) {
    if (e.phase != app::ScenePhase::Did || bg_ || !e.view) return;
    auto rect = gfx::Rect::create(kBackgroundSize, kBackgroundSize);
    rect->fill = {0, 0, 0, 1};
    rect->alpha = cst::POPUP_BACKGROUND_ALPHA;
    // Centred on the screen, whatever the view's own origin.
    const Point centre = e.view->contentToLocal({app_.content().width / 2, app_.content().height / 2});
    rect->x = centre.x;
    rect->y = centre.y;
    gfx::Rect* r = rect.get();
    e.view->insertAt(0, std::move(rect));
    bg_ = r->handle();
}

void PopSettings::hide(app::SceneEvent& e) {
    if (e.phase != app::ScenePhase::Will) return;
    if (auto* r = bg_.get()) r->removeSelf();
    bg_ = {};
}

void PopSettings::destroy(app::SceneEvent&) {
    if (auto* r = bg_.get()) r->removeSelf();
    if (auto* root = tui()) root->tui_removeSelf();
    root_ = bg_ = {};
}

void PopSettings::updateButton() {
    auto* root = tui();
    const bool music = musicOn(app_), sound = soundOn(app_);
    auto show = [root](const char* id, bool on) {
        if (auto* b = root ? root->tui_all(id) : nullptr) b->isVisible = on;
    };
    show("btnBGMOff", music);
    show("btnBGMOn", !music);
    show("btnSFXOff", sound);
    show("btnSFXOn", !sound);
    for (const auto& sw : learnSwitches()) {
        auto* b = root ? tui::element(root->tui_all(sw.id)) : nullptr;
        auto* cap = b ? b->tui_all<UiLabel>("lblCaption") : nullptr;
        if (cap)
            cap->setText(app_.lang().getString(
                Value(std::string("learn.value.") + sw.captions[learnSwitchIndex(app_.settings(), sw)])));
    }
    auto& audio = app_.audio();
    if (!music) audio.stopMusic();
    if (sound) {
        // One walking loop of this pop-up's own at a time: a refresh replaces the one it started.
        if (moveChannel > 0 && app_.mixer().isActive(moveChannel)) app_.mixer().stop(moveChannel);
        moveChannel = app_.game().audio("horsemove");
    } else {
        audio.stopSound();
        moveChannel = 0;
    }
}

bool PopSettings::onTouch(const TuiEvent& e) {
    if (!releasedOn(e)) return true;
    app_.game().audio("button");
    auto& composer = app_.platform().composer();
    auto& settings = app_.settings();
    const std::string& id = e.id;
    if (id == "btnClose") {
        composer.hideOverlay(app::Effect::FromBottom, 300);
    } else if (id == "btnBGMOff") {
        settings.set(kMusicKey, Value(0));
        updateButton();
    } else if (id == "btnBGMOn") {
        settings.set(kMusicKey, Value(1));
        // Forget the current music so the main-menu track starts even when it was the current one.
        app_.audio().forgetMusic();
        app_.game().audio("mainmenu");
        updateButton();
    } else if (id == "btnSFXOff") {
        settings.set(kSoundKey, Value(0));
        updateButton();
    } else if (id == "btnSFXOn") {
        settings.set(kSoundKey, Value(1));
        updateButton();
    } else if (id.starts_with("btnLearn")) {
        for (const auto& sw : learnSwitches())
            if (id == sw.id)
                settings.set(sw.key, sw.values[(learnSwitchIndex(settings, sw) + 1) % sw.values.size()]);
        updateButton();
    } else if (id == "btnConsole") {
        if (composer.hasScene(kConsole)) {
            app::OverlayOptions o;
            o.isModal = true;
            o.dimOpacity = 0.85;
            o.effect = app::Effect::FromTop;
            o.time = 300;
            composer.showOverlay(kConsole, std::move(o));
        } else {
            app_.log().debug("pop_settings: this build has no console");
        }
    } else if (id == "btnRestart") {
        MsgBoxOptions o;
        o.msg = app_.lang().getString(Value("msgbox.restart"));
        o.onOk = [this](bool) {
            resetGame();
            return false;
        };
        o.onCancel = [](bool) {};
        app_.msgbox().show("pop_msgbox.tui", std::move(o));
    }
    return true;
}

void PopSettings::resetGame() {
    auto& game = app_.game();
    game.restart();
    game.writeFirstStartDefaults();
    // The achievements held in memory go with the settings they came from.
    game.initAchievement();
    app_.platform().composer().gotoScene("scn_splash", app::Effect::Fade, 300);
}

// ---------------------------------------------------------------- policy

PopPolicy::PopPolicy(App& app) : app_(app) {}

TuiElement* PopPolicy::tui() const {
    return tui::element(root_.get());
}

void PopPolicy::create(app::SceneEvent& e) {
    auto tree = app_.tui().loadtui("pop_policy.tui", [this](const TuiEvent& ev) { return onTouch(ev); });
    if (!tree) {
        app_.log().debug("pop_policy: pop_policy.tui cannot be built");
        return;
    }
    root_ = tui::insert(*e.view, std::move(tree))->obj().handle();
}

void PopPolicy::destroy(app::SceneEvent&) {
    if (auto* root = tui()) root->tui_removeSelf();
    root_ = {};
}

bool PopPolicy::onTouch(const TuiEvent& e) {
    if (!releasedOn(e)) return true;
    app_.game().audio("click");
    auto& p = app_.platform();
    const std::string& id = e.id;
    if (id == "btnYes") {
        app_.settings().set("policy.accept", Value(true));
        p.composer().hideOverlay(app::Effect::Fade, 300);
        app_.plugin().init();
    } else if (id == "btnPrivacy") {
        p.openURL(app_.serverUrl() + kPrivacyPath);
    } else if (id == "btnPotocol") {
        p.openURL(app_.serverUrl() + kAgreementPath);
    }
    // btnNo: the pop-up stays open and the main menu keeps asking.
    return true;
}

} // namespace bm::game
