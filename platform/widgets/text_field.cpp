/*
 * Edits one line of text from touch, key and text events and shows it with a caret bar. Listeners
 * registered in the constructor pass key presses to onKey and typed text to insertText, and both
 * act only while the field is focused. Edits change text_ and caret_, then call refresh to lay out
 * the label and the bar, and call emit last, so a listener finds the new state in place. caret_
 * counts characters while text_ is indexed in UTF-8 bytes, so edits convert through byteOffset.
 */
#include "platform/widgets/text_field.h"

#include <SDL.h>

#include <algorithm>

#include "platform/app/platform.h"
#include "platform/core/utf8.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"

namespace bm::widgets {

namespace {

constexpr double kPadding = 4;

std::size_t charCount(std::string_view s) {
    return utf8::count(s);
}

// Byte offset of character index `chars` (clamped to the end).
std::size_t byteOffset(std::string_view s, std::size_t chars) {
    return utf8::offsetOf(s, chars);
}

} // namespace

const char* toString(InputPhase p) {
    switch (p) {
    case InputPhase::Began:
        return "began";
    case InputPhase::Editing:
        return "editing";
    case InputPhase::Submitted:
        return "submitted";
    case InputPhase::Ended:
        return "ended";
    }
    return "";
}

std::unique_ptr<TextField> TextField::create(app::Platform& platform, TextFieldOptions options) {
    // The constructor calls opt_.font->lineHeight(), so a null font has to be turned away before
    // it runs.
    if (!options.font) return nullptr;
    return std::unique_ptr<TextField>(new TextField(platform, std::move(options)));
}

TextField::TextField(app::Platform& platform, TextFieldOptions options)
    : platform_(platform), opt_(std::move(options)) {
    const double w = opt_.width, h = opt_.height;
    clip = {-w / 2, -h / 2, w / 2, h / 2};
    background_ = insert(gfx::Rect::create(w, h));
    background_->fill = opt_.backgroundColor;
    if (!opt_.hasBackground) {
        background_->isVisible = false;
        background_->isHitTestable = true; // still the place to tap
    }
    label_ = insert(gfx::Text::create({.text = "", .font = opt_.font}));
    caretBar_ = insert(gfx::Rect::create(1, opt_.font->lineHeight()));
    caretBar_->fill = opt_.textColor;
    caretBar_->isVisible = false;

    touchListener = [this](const gfx::TouchEvent& e) {
        if (e.phase == gfx::TouchPhase::Ended && !focused_) setFocused(true);
        return true;
    };
    // Each listener holds a token; the platform drops its listener lists before its stage, so a
    // live token tells the destructor that the platform can still be called.
    auto keyToken = std::make_shared<int>(0), textToken = std::make_shared<int>(0);
    // Only weak pointers stay here. Once the constructor returns, the lambdas hold the owning
    // copies, so dropping a listener expires its token.
    keyAlive_ = keyToken;
    textAlive_ = textToken;
    keyId_ = platform_.addKeyListener([this, keyToken](const app::KeyEvent& k) {
        return k.phase == app::KeyPhase::Down && focused_ && onKey(k.keyName);
    });
    textId_ = platform_.addTextListener([this, textToken](const app::TextEvent& t) {
        if (!focused_) return false;
        insertText(t.text);
        return true;
    });
    // Runs last because refresh uses label_ and caretBar_; it lays out the initial text without
    // sending an event.
    setText(opt_.text);
}

TextField::~TextField() {
    bool platformUp = !keyAlive_.expired() && !textAlive_.expired();
    if (platformUp) {
        platform_.removeKeyListener(keyId_);
        platform_.removeTextListener(textId_);
        if (focused_) platform_.setTextInputActive(false);
    } else if (focused_) {
        SDL_StopTextInput(); // the platform is going away: stop the system's input directly
    }
}

void TextField::setText(std::string s) {
    // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so removing these two byte
    // values cannot split one.
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }), s.end());
    text_ = std::move(s);
    caret_ = charCount(text_);
    refresh();
}

void TextField::setFocused(bool on) {
    if (on == focused_) return;
    // The other field's Ended listener runs inside its setFocused(false) and may destroy this
    // field; the handle then tests empty and no member is touched.
    gfx::Handle<> self = handle();
    if (on) {
        // One field of a platform has the focus; another platform's fields keep theirs.
        if (TextField* other = platform_.focusedField(); other && other != this) other->setFocused(false);
        if (!self) return;
        focused_ = true;
        platform_.setFocusedField(this);
        platform_.setTextInputActive(true);
        refresh();
        emit(InputPhase::Began);
    } else {
        focused_ = false;
        // A field that the platform no longer names as focused must not turn off input that now
        // serves another.
        if (platform_.focusedField() == this) {
            platform_.setFocusedField({});
            platform_.setTextInputActive(false);
        }
        refresh();
        emit(InputPhase::Ended);
    }
}

void TextField::insertText(std::string_view typed) {
    if (!focused_) return;
    // Typed text keeps its well-formed characters that are not control characters.
    std::string in;
    utf8::forEach(typed, [&](char32_t cp, std::string_view bytes) {
        if (cp >= 0x20 && cp != 0x7F) in.append(bytes);
    });
    if (opt_.maxLength > 0) {
        // setText does not apply maxLength, so the text may already be longer; the test keeps the
        // unsigned subtraction from wrapping. With maxLength 5 and "abc", room is 2 and typed
        // "xyz" is cut to "xy".
        std::size_t room = opt_.maxLength > charCount(text_) ? opt_.maxLength - charCount(text_) : 0;
        in.resize(byteOffset(in, room));
    }
    if (in.empty()) return;
    text_.insert(byteOffset(text_, caret_), in);
    caret_ += charCount(in);
    refresh();
    emit(InputPhase::Editing, in);
}

bool TextField::onKey(const std::string& key) {
    if (!focused_) return false;
    std::size_t n = charCount(text_);
    if (key == "backspace" || key == "delete") {
        // The character to erase ends at index `at`. In "abc" with the caret at 1, backspace gives
        // 1 and erases "a"; delete gives 2, erases "b" and leaves the caret at 1.
        std::size_t at = key == "backspace" ? caret_ : caret_ + 1;
        // With nothing to erase on that side the key still counts as used, but no event is sent.
        if (at == 0 || at > n) return true;
        std::size_t b0 = byteOffset(text_, at - 1), b1 = byteOffset(text_, at);
        text_.erase(b0, b1 - b0);
        caret_ = at - 1;
        refresh();
        emit(InputPhase::Editing);
        return true;
    }
    if (key == "left")
        caret_ = caret_ > 0 ? caret_ - 1 : 0;
    else if (key == "right")
        caret_ = std::min(n, caret_ + 1);
    else if (key == "home")
        caret_ = 0;
    else if (key == "end")
        caret_ = n;
    else if (key == "enter" || key == "return" || key == "keypad enter") {
        emit(InputPhase::Submitted);
        return true;
    } else {
        return false;
    }
    refresh();
    return true;
}

void TextField::refresh() {
    const double w = opt_.width;
    bool placeholder = text_.empty() && !opt_.placeholder.empty();
    label_->setText(placeholder ? opt_.placeholder : text_);
    Color c = opt_.textColor;
    // Moves each channel halfway to mid grey: 0 becomes 0.25 and 1 becomes 0.75.
    if (placeholder) c = {c.r * 0.5 + 0.25, c.g * 0.5 + 0.25, c.b * 0.5 + 0.25, c.a * 0.6};
    label_->setColor(c);
    label_->anchorY = 0.5;
    label_->y = 0;
    double tw = label_->measuredWidth();
    double inner = std::max(0.0, w - 2 * kPadding);
    // Where the text starts: by alignment, or scrolled so the caret stays inside when it is too long.
    double left = -w / 2 + kPadding;
    switch (opt_.align) {
    case FieldAlign::Left:
        left = -w / 2 + kPadding;
        break;
    case FieldAlign::Center:
        left = -tw / 2;
        break;
    case FieldAlign::Right:
        left = w / 2 - kPadding - tw;
        break;
    }
    double caretX = 0;
    if (!placeholder && caret_ > 0) {
        auto probe =
            gfx::Text::create({.text = text_.substr(0, byteOffset(text_, caret_)), .font = opt_.font});
        caretX = probe->measuredWidth();
    }
    // Text too long for the box ignores align. With width 200, text 300 wide and the caret at its
    // end, left starts at -96 and shown is 204, which is 108 past the limit of 96; left becomes
    // -204 and the caret lands on 96.
    if (tw > inner) {
        left = -w / 2 + kPadding;
        double shown = left + caretX;
        if (shown > w / 2 - kPadding) left -= shown - (w / 2 - kPadding);
    }
    label_->anchorX = 0;
    label_->x = left;
    caretBar_->x = left + caretX;
    caretBar_->y = 0;
    caretBar_->isVisible = focused_;
}

void TextField::emit(InputPhase phase, std::string inserted) {
    if (!opt_.listener) return;
    InputEvent ev{phase, text_, std::move(inserted), this};
    // The copy keeps the function alive while it runs, even if the listener calls setListener or
    // destroys the field.
    auto fn = opt_.listener;
    fn(ev);
}

} // namespace bm::widgets
