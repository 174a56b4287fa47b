#pragma once
// Message boxes `mgr_msgbox`: modal boxes built from a layout file ("pop_msgbox.tui"), with a
// message, an OK and a cancel button bound to callbacks, fading in and out, stacked when several
// are open (the newest on top).
//
// A box takes every touch on the screen while it is open. Its buttons are disabled while it fades
// in (200 ms) and from the moment it starts closing, so it cannot be answered twice.
//
// Ownership: boxes are display groups on the given layer (the stage by default, above scenes and
// overlays); each removes itself when its fade-out ends. The manager keeps only weak references, so
// boxes and manager may go in either order.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display/display_object.h"

namespace bm::app {
class Platform;
class Tweens;
} // namespace bm::app

namespace bm {

class MgrTui;
class MgrAudio;
class TaskEngine;
class TuiElement;
struct TuiEvent;
/// The open boxes: the top one, each holding the one below it.
struct MsgBoxStack;

struct MsgBoxOptions {
    std::string msg;
    std::optional<double> wrapWidth;                      ///< handed to the message label
    std::string btnOk = "btnOk", btnCancel = "btnCancel"; ///< ids of the elements serving as OK and cancel
    std::optional<std::string> ok, cancel;                ///< captions; none: the layout's own
    /// OK pressed, with the save flag; returning true keeps the box open. None: OK is hidden.
    std::function<bool(bool save)> onOk;
    /// Cancel or a close button pressed, with the save flag. None: those buttons are hidden.
    std::function<void(bool save)> onCancel;
    /// ms before a box without visible OK and cancel buttons closes by itself.
    double time = 2000;
};

struct MgrMsgboxDeps {
    app::Platform& platform;
    MgrTui& tui;
    TaskEngine& te;
    MgrAudio* audio = nullptr;   ///< plays "button" on every button release; none: silent
    gfx::Group* layer = nullptr; ///< where boxes go; none: the stage
};

class MsgBox : public gfx::Group {
  public:
    /// The layout tree (null once torn down).
    TuiElement* tui = nullptr;
    /// The box that was on top when this one opened, while it is open.
    MsgBox* prev() const;
    /// Closes the box: buttons off, a 300 ms fade-out, then the tree is torn down and the box removed.
    void destroy();
    /// True from destroy() on.
    bool isClosing() const { return closing_; }
    /// Layout has "layerSave" and "btnNoSave" is shown.
    bool saveFlag();

  private:
    friend class MgrMsgbox;
    struct Binding {
        std::function<bool(bool)> onEvent; ///< empty: none
        bool closes = false;               ///< the element's parentGroup is this box
    };
    bool onEvent(const TuiEvent& e);
    void setButtonsEnabled(bool on);

    std::shared_ptr<MsgBoxStack> stack_;
    gfx::Handle<MsgBox> prev_;
    std::map<const gfx::DisplayObject*, Binding> bindings_;
    MgrAudio* audio_ = nullptr;
    app::Tweens* tweens_ = nullptr;
    bool closing_ = false;
};

class MgrMsgbox {
  public:
    explicit MgrMsgbox(MgrMsgboxDeps deps);
    ~MgrMsgbox();
    MgrMsgbox(const MgrMsgbox&) = delete;
    MgrMsgbox& operator=(const MgrMsgbox&) = delete;

    void init() {}

    /// Opens a box from layout file `file` on top of the stack; null (nothing shown) without a
    /// file name or when the layout cannot be loaded.
    MsgBox* show(std::string_view file, MsgBoxOptions options = {});
    /// Closes the top box (the one below becomes the top); false when none is open.
    bool closeTop();
    /// The top box, or null.
    MsgBox* top() const;

  private:
    MgrMsgboxDeps deps_;
    std::shared_ptr<MsgBoxStack> stack_;
};

} // namespace bm
