#pragma once
// The hidden developer console `pop_console`: a full-screen modal overlay with the output list and
// an on-screen keyboard. Its state, commands and build jobs live in the App's ConsoleCore for the
// whole launch; this overlay only shows them and feeds it the keys.
//
// To open it (the settings pop-up's btnConsole does this): game::openConsole(app).
#include <memory>
#include <string>
#include <string_view>

#include "platform/app/listeners.h"
#include "platform/app/scene.h"
#include "src/game/console/console_core.h"

namespace bm {
class TuiElement;
class UiCustomList;
struct TuiEvent;
} // namespace bm

namespace bm::game {

class App;

/// Opens the console over the current scene: modal, dimmed to 0.85, sliding in from the top over
/// 300 ms.
void openConsole(App& app);
/// Registers the overlay with the scene manager (start-up does this).
void registerConsole(App& app);

class PopConsole : public app::Scene, private ConsoleCore::View {
  public:
    static constexpr const char* kName = "pop_console";
    static constexpr double kSlideMs = 300;
    static constexpr double kDim = 0.85;
    static constexpr double kKeyboardHeight = 170;
    static constexpr double kFontSize = 8;

    explicit PopConsole(App& app);
    ~PopConsole() override;

    void create(app::SceneEvent& e) override;
    void destroy(app::SceneEvent& e) override;

    /// The layout root and the output list while the overlay exists.
    TuiElement* tui() const;
    UiCustomList* list() const;
    /// The key button `btn_<name>` (or "btnHistory", "btnClose" by full id); null when absent.
    gfx::DisplayObject* key(std::string_view name) const;

  private:
    bool onEvent(const TuiEvent& e);
    void inserted(std::size_t index, const std::string& text) override;
    void removed(std::size_t index) override;
    void changed(std::size_t index, const std::string& text) override;
    void scrollToEnd() override;
    void scrollToStart() override;
    void caseChanged(int currentCase) override;

    App& app_;
    ConsoleCore& core_;
    gfx::Handle<> root_;
    gfx::Handle<UiCustomList> list_;
    app::ListenerId textListener_ = 0;
    std::string pluginListener_;
};

} // namespace bm::game
