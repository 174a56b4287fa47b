/*
 * Shows the App's ConsoleCore on screen and feeds it input. AppConsoleHost gives the core access
 * to the App's subsystems; PopConsole is the view, which turns button taps, typed text and
 * hardware keys into calls on the core and applies the core's callbacks to the output list. The
 * core must be opened after the list exists and closed before the widgets go. What create() hooks
 * up outside the overlay calls back into this object, so destroy() has to unhook it.
 */
#include "src/game/console/pop_console.h"

#include <cmath>
#include <ctime>

#include "platform/app/platform.h"
#include "platform/core/random.h"
#include "platform/device/device.h"
#include "platform/display/text.h"
#include "platform/widgets/scroll_view.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/value.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/services/mgr_plugin.h"
#include "src/common/tasks/taskengine.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/widgets/ui_customlist.h"
#include "src/game/console/console_builds.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/app.h"

namespace bm::game {
namespace {

constexpr double kLineInset = 4; // the lines' left margin inside the output area

// Keeps nothing but a reference to the App, so the App must outlive it.
class AppConsoleHost : public ConsoleHost {
  public:
    explicit AppConsoleHost(App& app) : app_(app) {}

    // Handed out by reference, as is the list below, so edits made through it land in the game
    // object itself.
    std::optional<std::vector<std::string>>& consoleHistory() override { return app_.game().consoleHistory; }
    std::vector<std::string>& cmdHistoryList() override { return app_.game().cmdHistoryList; }
    std::string cfg(std::string_view key) override { return app_.cfg().getStr(key); }
    bool settingTrue(std::string_view key) override { return app_.settings().getBool(key); }
    // Off is written as an empty value, which removes the setting instead of storing false.
    void setSetting(std::string_view key, bool on) override {
        app_.settings().set(key, on ? Value(true) : Value());
    }
    void setDebug(bool on) override { app_.DEBUG_SWITCH = on; }
    void openURL(const std::string& url) override { app_.platform().openURL(url); }
    // Both ends can come up: roll(6) gives 1 to 6.
    long long roll(long long max) override { return app_.random().integer(1, max); }
    std::vector<std::string> infoLines() override {
        const auto& d = app_.deviceInfo();
        // Bytes to MB. The value is cut to two decimals further down, not rounded: 13000000 bytes
        // are 12.397 MB and print as 12.39MB.
        const double mb = static_cast<double>(d.textureMemoryUsed()) / 1048576.0;
        return {
            "deviceID: " + d.deviceId,
            "environment: " + d.environment,
            "iosIdentifierForVendor: " + d.vendorId.value_or("nil"),
            "model: " + d.model,
            "name: " + d.name,
            "platformName: " + d.platformName,
            "platformVersion: " + d.platformVersion,
            "maxTextureSize: " + std::to_string(d.maxTextureSize),
            "targetAppStore: " + d.targetStore,
            "textureMemoryUsed: " + numberToText(std::floor(mb * 100) / 100) + "MB",
            "version: " + d.version,
        };
    }
    std::vector<std::string> langLines() override {
        const auto& d = app_.deviceInfo();
        return {d.locale.country, "Locale ID: " + d.locale.identifier, d.locale.language,
                "UI language code: " + d.uiLanguage};
    }
    std::string localTime() override {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        // Fills the caller's own tm, where plain localtime would hand out a buffer shared by the
        // whole process.
        localtime_r(&now, &tm);
        char buf[128];
        // strftime returns 0 when the text does not fit, and the buffer's content is then
        // unspecified, so an empty string is returned instead.
        return std::strftime(buf, sizeof buf, "%c", &tm) ? std::string(buf) : std::string();
    }
    void playKeySound() override { app_.game().audio("keyboard"); }
    ConsoleBuilds* builds() override { return &app_.consoleBuilds(); }

  private:
    App& app_;
};

} // namespace

std::unique_ptr<ConsoleHost> makeConsoleHost(App& app) {
    return std::make_unique<AppConsoleHost>(app);
}

// The overlay is shown by its name, so registerConsole() must have run before.
void openConsole(App& app) {
    app::OverlayOptions o;
    o.isModal = true;
    o.effect = app::Effect::FromTop;
    o.time = PopConsole::kSlideMs;
    o.dimOpacity = PopConsole::kDim;
    app.platform().composer().showOverlay(PopConsole::kName, o);
}

// The factory captures the App by reference and builds a new PopConsole on each call; what must
// outlast one overlay belongs in the core.
void registerConsole(App& app) {
    app.platform().composer().registerScene(PopConsole::kName,
                                            [&app] { return std::make_unique<PopConsole>(app); });
}

PopConsole::PopConsole(App& app) : app_(app), core_(app.console()) {}

// Dropped without destroy() only when the program ends, after the App's console is gone.
PopConsole::~PopConsole() = default;

// Resolved through the handle on each call instead of kept as a pointer; callers test the result
// for null.
TuiElement* PopConsole::tui() const {
    return tui::element(root_.get());
}
UiCustomList* PopConsole::list() const {
    return list_.get();
}
gfx::DisplayObject* PopConsole::key(std::string_view name) const {
    auto* t = tui();
    if (!t) return nullptr;
    // "btnClose" is looked up as it stands, "a" becomes "btn_a". A name that already starts with
    // "btn_" would get the prefix a second time, so keys are passed without it.
    if (name.rfind("btn", 0) == 0 && name.rfind("btn_", 0) != 0) return t->tui_all(name);
    return t->tui_all("btn_" + std::string(name));
}

// Without a layout this returns before the core is opened or a listener is added; the ids then
// stay empty, which destroy() checks for.
void PopConsole::create(app::SceneEvent& e) {
    const double cw = app_.content().width, ch = app_.content().height;
    auto tree = app_.tui().loadtui("pop_console.tui", [this](const TuiEvent& ev) { return onEvent(ev); });
    if (!tree) {
        app_.log().debug("pop_console: pop_console.tui cannot be built");
        return;
    }
    // The view takes over the tree; root_ only refers to it.
    TuiElement* root = tui::insert(*e.view, std::move(tree));
    root_ = root->obj().handle();

    // The output list over the screen above the keyboard.
    CustomListOptions o;
    const double h = ch - kKeyboardHeight;
    o.rect = {0, 0, cw, h};
    o.hideBackground = o.hideScrollBar = o.isBounceEnabled = true;
    auto font = app_.fonts().load(app_.tui().systemFont, kFontSize);
    // Runs whenever an item is made, long after create() has returned, so font and width are
    // captured by value.
    o.onItemCreate = [font, cw](UiCustomList&, int, ListItem& item) -> std::unique_ptr<gfx::DisplayObject> {
        gfx::Text::Options t;
        // The cast throws if the item holds another type; inserted() must keep storing a
        // std::string.
        t.text = std::any_cast<std::string>(item.data);
        t.font = font;
        // The margin comes off both sides: a content width of 480 wraps at 472.
        t.wrapWidth = cw - 2 * kLineInset;
        t.color = {230 / 255.0, 230 / 255.0, 230 / 255.0, 1};
        auto text = gfx::Text::create(std::move(t));
        // Makes x the left edge of the text, which the inset set in onItemAdded relies on.
        if (text) text->anchorX = 0;
        return text;
    };
    o.onItemAdded = [](UiCustomList& l, gfx::DisplayObject& obj, int, ListItem&) {
        obj.x = kLineInset;
        l.scrollToTail();
    };
    auto made = UiCustomList::create({app_.platform(), app_.te(), app_.res()}, std::move(o));
    if (auto* layer = dynamic_cast<gfx::Group*>(root->tui_all("layerOutput")); layer && made) {
        made->x = 10;
        made->y = h / 2;
        // Taken before the move below, which leaves made empty.
        list_ = made.get();
        layer->insert(std::move(made));
    } else {
        app_.log().debug("pop_console: no group layerOutput");
    }

    // Comes after the list is in place: from here on the core may call the view methods, which
    // drop their lines while there is no list.
    core_.open(this);

    // Plug-in events that reach the console while it is open print their message.
    pluginListener_ = app_.plugin().addListener([this](const Table& event) {
        Value m = event.get(Value("message"));
        if (!m.isNil()) core_.notice(m.toText());
    });

    // A hardware keyboard types too: text while the console is open, enter and backspace as keys.
    auto& platform = app_.platform();
    textListener_ = platform.addTextListener([this](const app::TextEvent& t) {
        core_.typeText(t.text);
        return true;
    });
    platform.setTextInputActive(true);
    app_.overlayKeys = [this](const app::KeyEvent& k) {
        // Without this test the release of enter would press the key a second time.
        if (k.phase != app::KeyPhase::Down) return false;
        // Letters are left out because they arrive through the text listener.
        if (k.keyName == "enter" || k.keyName == "backspace") {
            core_.press(k.keyName);
            return true;
        }
        return false;
    };
}

// The core is closed first, while the list it reports to still exists. Clearing the ids keeps a
// repeated call from removing a listener twice.
void PopConsole::destroy(app::SceneEvent&) {
    core_.close();
    if (!pluginListener_.empty()) app_.plugin().removeListener(pluginListener_);
    pluginListener_.clear();
    auto& platform = app_.platform();
    if (textListener_) platform.removeTextListener(textListener_);
    textListener_ = 0;
    platform.setTextInputActive(false);
    // The handler captures this object and must not outlive it.
    app_.overlayKeys = nullptr;
    // The list sits inside the layout tree, so it is shut down before the tree is removed.
    if (auto* l = list()) l->uninit();
    if (auto* root = tui()) root->tui_removeSelf();
    root_ = {};
    list_ = {};
}

// Reacts to a button's release only, and returns true in all cases.
bool PopConsole::onEvent(const TuiEvent& e) {
    if (e.kind != TuiEvent::Kind::Button || e.phase != TuiPhase::Ended) return true;
    if (e.id == "btnClose") {
        app_.game().audio("button");
        app_.platform().composer().hideOverlay(app::Effect::FromBottom, kSlideMs);
    } else if (e.id == "btnHistory") {
        app_.game().audio("button");
        core_.history();
    } else if (e.id.rfind("btn_", 0) == 0) {
        // "btn_u_a" reaches the core as "u_a".
        core_.press(std::string_view(e.id).substr(4));
    }
    return true;
}

void PopConsole::inserted(std::size_t index, const std::string& text) {
    if (auto* l = list()) l->insertItem(static_cast<int>(index) + 1, std::any(text));
}

void PopConsole::removed(std::size_t index) {
    if (auto* l = list()) l->removeItem(static_cast<int>(index) + 1);
}

void PopConsole::changed(std::size_t index, const std::string& text) {
    // Made afresh: a longer text may wrap onto another row and change the item's height.
    removed(index);
    // The removal must come first. Inserting before it would push the old line down one place, and
    // removed(index) would then take out the new one.
    inserted(index, text);
}

void PopConsole::scrollToEnd() {
    if (auto* l = list()) l->scrollToTail();
}

void PopConsole::scrollToStart() {
    if (auto* l = list()) l->scrollToHead();
}

// The layout holds two sets of letter keys, and one is hidden while the other shows: case 0 shows
// btn_a, case 1 btn_u_a. Another value would hide both. Letters the layout lacks are passed over.
void PopConsole::caseChanged(int currentCase) {
    auto* t = tui();
    if (!t) return;
    for (char c = 'a'; c <= 'z'; ++c) {
        if (auto* k = t->tui_all(std::string("btn_") + c)) k->isVisible = currentCase == 0;
        if (auto* k = t->tui_all(std::string("btn_u_") + c)) k->isVisible = currentCase == 1;
    }
}

} // namespace bm::game
