#pragma once
// A single-line text field on the platform's text input (SDL text input in a window).
//
// A tap on the field focuses it: the platform's text input turns on (the on-screen keyboard on a
// phone), typed text is inserted at the caret, "backspace"/"delete"/"left"/"right"/"home"/"end" edit and
// move, "enter" submits. Focusing another field or setFocused(false) ends the input. The text is drawn with a
// TrueType font inside the box, left, centred or right, scrolled so the caret stays visible; a placeholder
// shows (greyed) while the text is empty.
//
// Editing events: "began" on focus, "editing" after every change (with the new text), "submitted"
// on enter, "ended" when the focus leaves.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/app/listeners.h"
#include "platform/display/display_object.h"

namespace bm::app {
class Platform;
}
namespace bm::gfx {
class Font;
class Text;
class Rect;
} // namespace bm::gfx

namespace bm::widgets {

class TextField;

enum class InputPhase { Began, Editing, Submitted, Ended };
/// "began", "editing", "submitted", "ended".
const char* toString(InputPhase p);

struct InputEvent {
    InputPhase phase = InputPhase::Began;
    std::string text;    ///< the whole text after the event
    std::string newText; ///< with Editing: what was inserted ("" for a deletion)
    TextField* target = nullptr;
};

enum class FieldAlign { Left, Center, Right };

struct TextFieldOptions {
    double width = 200, height = 40; ///< the box, centred on the field's (x, y)
    std::shared_ptr<gfx::Font> font; ///< required
    std::string text;
    std::string placeholder;
    FieldAlign align = FieldAlign::Left;
    Color textColor{0, 0, 0, 1};
    Color backgroundColor{1, 1, 1, 1};
    bool hasBackground = true;
    std::size_t maxLength = 0; ///< in characters; 0: unlimited
    std::function<void(const InputEvent&)> listener;
};

class TextField : public gfx::ClipGroup {
  public:
    /// nullptr when the font is null. The platform delivers keys and taps; it must outlive the field.
    static std::unique_ptr<TextField> create(app::Platform& platform, TextFieldOptions options);
    ~TextField() override;

    const std::string& text() const { return text_; }
    /// Replaces the text (caret to the end); no editing event.
    void setText(std::string s);
    /// Caret position in characters from the start.
    std::size_t caret() const { return caret_; }

    /// Starts or ends the input (the platform's text input follows the focused field; removing a
    /// focused field ends it too).
    void setFocused(bool on);
    bool isFocused() const { return focused_; }

    /// Inserts typed text (UTF-8) at the caret, as the platform's text events do; ignored while
    /// unfocused. Control characters are dropped (one line only).
    void insertText(std::string_view utf8);
    /// A key while focused; true when the field used it.
    bool onKey(const std::string& keyName);

    void setListener(std::function<void(const InputEvent&)> fn) { opt_.listener = std::move(fn); }
    /// The text object (for tests and looks).
    const gfx::Text& textObject() const { return *label_; }

  private:
    TextField(app::Platform& platform, TextFieldOptions options);
    void refresh();
    void emit(InputPhase phase, std::string inserted = {});

    app::Platform& platform_;
    TextFieldOptions opt_;
    std::string text_;
    std::size_t caret_ = 0; ///< characters
    bool focused_ = false;
    gfx::Rect* background_ = nullptr;
    gfx::Text* label_ = nullptr;
    gfx::Rect* caretBar_ = nullptr;
    app::ListenerId keyId_ = 0;
    app::ListenerId textId_ = 0;
    std::weak_ptr<int> keyAlive_, textAlive_; ///< expire once the platform has dropped our listeners
};

} // namespace bm::widgets
