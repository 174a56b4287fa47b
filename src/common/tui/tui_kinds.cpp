// The element kinds that stand on the platform widgets: image buttons, bitmap-font labels,
// scroll views and input fields.
#include <nlohmann/json.hpp>

#include "platform/app/platform.h"
#include "platform/bmfont/bmfont.h"
#include "platform/display/text.h"
#include "platform/files/files.h"
#include "platform/widgets/image_button.h"
#include "platform/widgets/scroll_view.h"
#include "platform/widgets/text_field.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/tui/mgr_tui.h"
#include "src/common/tui/tui_json.h"

namespace bm {

using json = nlohmann::json;
using namespace tuijson;

namespace {

// Pressed 2 units lower; the enable animation's keyframes.
constexpr double kPressDrop = 2;

transitionSP::Keyframe frame(double ms, std::vector<std::pair<gfx::Prop, double>> props) {
    transitionSP::Keyframe k;
    k.time = ms;
    k.props = std::move(props);
    return k;
}

} // namespace

// ---- Image button ----

gfx::DisplayObject* MgrTui::makeButton(TuiButton& owner, const std::string& id, const std::string& normal,
                                       const std::string& over, bool pressOffset, const TuiContextPtr& ctx) {
    // Each failure returns null before the owner is touched: no child is added and buttonHandle
    // keeps its value, which changeButtonImage relies on.
    if (!deps_.platform) return nullptr;
    widgets::ImageButtonOptions o;
    o.id = id;
    o.defaultImage = texture(normal);
    if (!o.defaultImage) return nullptr;
    // A pressed image that is not there: the normal one serves.
    if (!over.empty() && over != normal && resourceExists(over)) o.overImage = texture(over);
    // The handler holds a plain pointer to the owner, which has the button as its child, so the
    // button must not be moved elsewhere to outlive it. The context is shared and stays alive with
    // the handler.
    TuiButton* self = &owner;
    o.onEvent = [self, ctx, pressOffset](const widgets::ButtonEvent& ev) {
        if (pressOffset) {
            if (ev.phase == widgets::ButtonPhase::Began) {
                // The whole element moves, so the children on top of the button go down with it.
                // The position is set from orgY instead of added to the current y, so repeated
                // presses cannot add up: with orgY 100 it goes to 102 and back to 100.
                self->obj().y = self->orgY + kPressDrop;
                self->held_ = true;
            } else if (ev.phase == widgets::ButtonPhase::Ended ||
                       ev.phase == widgets::ButtonPhase::Cancelled) {
                self->obj().y = self->orgY; // a press handed to a scroll view ends here too
                self->held_ = false;
            }
        }
        if (ctx) {
            TuiEvent te;
            te.kind = TuiEvent::Kind::Button;
            switch (ev.phase) {
            case widgets::ButtonPhase::Began:
                te.phase = TuiPhase::Began;
                break;
            case widgets::ButtonPhase::Moved:
                te.phase = TuiPhase::Moved;
                break;
            case widgets::ButtonPhase::Ended:
                // Released off the button: the press is called off, so no screen acts on it.
                te.phase = ev.isWithinBounds ? TuiPhase::Ended : TuiPhase::Cancelled;
                break;
            case widgets::ButtonPhase::Cancelled:
                te.phase = TuiPhase::Cancelled;
                break;
            }
            // Passed on unchanged, so a listener can tell a release off the button (Cancelled, not
            // inside) from a press cancelled while the finger was still on it.
            te.inside = ev.isWithinBounds;
            te.target = ev.target;
            te.id = ev.target ? ev.target->id() : self->id;
            te.touch = &ev.touch;
            // The listener's answer is not used here: the press counts as handled either way.
            ctx->send(te);
        }
        return true;
    };
    auto b = widgets::ImageButton::create(*deps_.platform, std::move(o));
    if (!b) return nullptr;
    b->name = id;
    b->x = b->y = 0;
    widgets::ImageButton* raw = b.get();
    // Index 0 is drawn first, so the button lies beneath the element's other children, also when
    // its image is changed later.
    owner.insertAt(0, std::move(b));
    owner.buttonHandle = raw;
    return raw;
}

std::unique_ptr<TuiElement> MgrTui::newButton(const json& data, TuiElement* parent,
                                              const TuiContextPtr& ctx) {
    // The path and platform are checked before anything is built. The platform button is made
    // before the assembly because its measured size serves as the content size.
    std::string normal = pairPath(data, "imagedefault");
    if (normal.empty()) {
        skip(data, "imagedefault is not a pair with a path");
        return nullptr;
    }
    if (!deps_.platform) {
        skip(data, "buttons need the platform");
        return nullptr;
    }
    auto e = std::make_unique<TuiButton>(*this);
    e->tui_type = "button";
    // The id is read here because the button needs it before assembletObj runs; an empty one gets
    // the same default as the element's own field.
    std::string id = text(data, "id");
    if (id.empty()) id = "unknow";
    gfx::DisplayObject* b = makeButton(*e, id, normal, pairPath(data, "imageover"), true, ctx);
    if (!b) {
        skip(data, "image cannot be loaded: " + normal);
        return nullptr;
    }
    Fill fill;
    // Mode 0 takes the measured size as it is: a 120 x 40 image gives {120, 40, 0}.
    fill.contentsize = TuiSize{b->width(), b->height(), 0};
    assembletObj(*e, data, parent, ctx, fill);
    return e;
}

TuiButton::~TuiButton() = default;

widgets::ImageButton* TuiButton::button() const {
    return buttonHandle.get();
}

void TuiButton::setEnabled(bool on) {
    // Only one step of history is kept: after two setEnabled(false) calls in a row, lastEnabled is
    // false and restoreEnabled leaves the button disabled.
    lastEnabled = _enabled;
    _enabled = on;
    if (auto* b = button()) {
        b->setEnabled(on); // a press in progress ends without a release ...
        if (!on && held_) {
            obj().y = orgY; // ... and the element comes back up
            held_ = false;
        }
        b->tint = on ? Color{1, 1, 1, 1} : Color{0.5, 0.5, 0.5, 1};
    }
    // The platform button is dimmed by its tint; sprite elements anywhere below are turned grey
    // instead. Elements of other kinds keep their look.
    tui_all_type("sprite", [on](TuiElement& s) { s.obj().greyscale = !on; });
}

void TuiButton::restoreEnabled() {
    // Counts as enabled when no state was ever set. This call records history as well, so a second
    // restore goes back again: disabled, restored to enabled, restored to disabled.
    setEnabled(lastEnabled.value_or(true));
}

// Disabling takes effect at once with a fixed alpha; only enabling is animated. Input is switched
// by setEnabled before the animation starts, so the button does not wait for it to end.
void TuiButton::setEnabledAni(bool on) {
    if (on == _enabled) return;
    setEnabled(on);
    if (!on) {
        obj().alpha = 0.5;
        return;
    }
    // One animation at a time: enabledAni stays set until the completion callback clears it.
    if (enabledAni) return;
    app::Platform* platform = mgr_.deps().platform;
    if (!platform) { // nothing to animate with: the end state at once
        obj().alpha = 1;
        obj().xScale = obj().yScale = 1;
        return;
    }
    using P = gfx::Prop;
    transitionSP::KeyframeList list;
    // The element shrinks to 0.8, overshoots to 1.2 while its alpha returns to 1, then settles at
    // normal size. The last keyframe names no property.
    list.push_back(frame(100, {{P::XScale, 0.8}, {P::YScale, 0.8}}));
    list.push_back(frame(200, {{P::XScale, 1.2}, {P::YScale, 1.2}, {P::Alpha, 1}}));
    list.push_back(frame(100, {{P::XScale, 1}, {P::YScale, 1}, {P::Alpha, 1}}));
    list.push_back(frame(200, {}));
    enabledAni =
        transitionSP::to(platform->transition(), obj(), std::move(list), [this] { enabledAni.reset(); });
}

bool TuiButton::changeButtonImage(const std::string& imagePath, const std::string& overPath) {
    // makeButton overwrites buttonHandle on success, so the old handle is saved first. The old
    // button is removed only once the new one exists, so a missing image leaves the element as it
    // was. The new button is made without the press offset: pressing it does not move the element.
    gfx::Handle<widgets::ImageButton> old = buttonHandle;
    if (!mgr_.makeButton(*this, id, imagePath, overPath, false, context)) {
        buttonHandle = old;
        return false;
    }
    if (auto* o = old.get()) o->removeSelf();
    if (auto* b = button()) { // a disabled button keeps its look and its deafness
        b->setEnabled(_enabled);
        b->tint = _enabled ? Color{1, 1, 1, 1} : Color{0.5, 0.5, 0.5, 1};
    }
    return true;
}

// ---- Bitmap label ----

std::unique_ptr<TuiElement> MgrTui::newLabelBMF(const json& data, TuiElement* parent,
                                                const TuiContextPtr& ctx) {
    std::string fontName = text(data, "font");
    if (fontName.empty()) {
        skip(data, "no bitmap font");
        return nullptr;
    }
    // The font is looked up in the resource directory only; a path that is not found ends in the
    // same skip as a font that fails to register.
    auto path = deps_.fs.path(MgrRes::getFileName(fontName), files::Dir::Resource);
    auto font = path
                    ? bmfonts_->registerFont(fontName, path->string(), bmfont::BitmapFont::kDefaultSpaceWidth)
                    : nullptr;
    if (!font) {
        skip(data, "bitmap font cannot be loaded: " + fontName);
        return nullptr;
    }
    // Created empty, because the text depends on the full id, which is known only after the
    // assembly.
    auto t = bmfont::BitmapText::create(font, "", bmfont::Align::Center);
    t->anchorX = 0;
    t->anchorY = 0.5;
    auto e = std::make_unique<TuiLabelBMF>();
    e->tui_type = "labelbmf";
    e->text = e->insert(std::move(t));
    assembletObj(*e, data, parent, ctx);
    // A string stored under the full id, such as "pop_settings.root.lblVer", wins over the text in
    // the layout file.
    std::string key = e->get_full_id();
    e->setText(deps_.lang && deps_.lang->stringExists(key) ? deps_.lang->_getString(key)
                                                           : text(data, "text"));
    return e;
}

bmfont::BitmapText* TuiLabelBMF::bmfText() const {
    return text.get();
}

// Does nothing once the text object is gone. Leaving out wrapWidth keeps the wrap width set
// before.
void TuiLabelBMF::setText(const std::string& s, std::optional<double> wrapWidth) {
    auto* t = bmfText();
    if (!t) return;
    t->setText(s);
    if (wrapWidth) t->setWrapWidth(*wrapWidth);
    // Must follow both changes above, as either can alter the measured width. With anchor 0.5 and
    // a text 80 wide, x becomes -40 and the text is centred on the origin.
    t->x = -tui_anchor[0] * t->textWidth();
}

std::string TuiLabelBMF::getText() const {
    auto* t = bmfText();
    return t ? t->text() : std::string();
}

double TuiLabelBMF::getTextWidth() const {
    auto* t = bmfText();
    return t ? t->textWidth() : 0;
}

void TuiLabelBMF::setTextParams(const std::vector<Value>& values) {
    // The first text is kept as the template, so later calls fill the original placeholders and
    // not an already filled text. setText does not replace a template once it is kept.
    if (!_orgText) _orgText = getText();
    setText(fillTextParams(*_orgText, values));
}

void TuiLabelBMF::releaseContents() {
    // Tear-down may already have removed the text along with the other children, so it is reached
    // through its handle.
    if (auto* o = text.get()) o->removeSelf();
    text = {};
}

// ---- Scroll view ----

std::unique_ptr<TuiElement> MgrTui::newScrollView(const json& data, TuiElement* parent,
                                                  const TuiContextPtr& ctx) {
    if (!deps_.platform) {
        skip(data, "scroll views need the platform");
        return nullptr;
    }
    // Wrong types are turned away here, since reading the direction as a number further down would
    // throw on anything else.
    for (const char* k : {"direction"})
        if (const json* v = member(data, k); v && !v->is_number()) {
            skip(data, std::string(k) + " is not a number");
            return nullptr;
        }
    if (const json* v = member(data, "bounces"); v && !v->is_boolean()) {
        skip(data, "bounces is not a boolean");
        return nullptr;
    }
    auto e = std::make_unique<TuiScrollView>();
    e->tui_type = "scrollview";
    // The assembly comes first because the window is sized from the resolved box.
    assembletObj(*e, data, parent, ctx);
    const double W = e->tui_content_width, H = e->tui_content_height;

    widgets::ScrollViewOptions o;
    o.left = 0;
    o.top = -H; // the window covers the box, whose bottom-left corner is the origin
    o.width = W;
    o.height = H;
    o.hideBackground = true;
    o.hideScrollBar = true;
    if (const json* d = member(data, "direction")) {
        int dir = tui::toInt(d->get<double>());
        // Direction 0 leaves only horizontal scrolling and 1 only vertical; any other number, or
        // no direction, leaves both. Fractions are cut off first, so 0.5 counts as 0.
        o.verticalScrollDisabled = dir == 0;
        o.horizontalScrollDisabled = dir == 1;
    }
    o.isBounceEnabled = flag(data, "bounces", true);
    TuiScrollView* self = e.get();
    o.listener = [self, ctx](const widgets::ScrollEvent& ev) {
        if (!ctx) return;
        TuiEvent te;
        te.kind = TuiEvent::Kind::Scroll;
        switch (ev.phase) {
        case widgets::ScrollPhase::Began:
            te.phase = TuiPhase::Began;
            break;
        case widgets::ScrollPhase::Moved:
            te.phase = TuiPhase::Moved;
            break;
        case widgets::ScrollPhase::Ended:
            te.phase = TuiPhase::Ended;
            break;
        case widgets::ScrollPhase::None:
            te.phase = TuiPhase::None;
            break;
        }
        // Listeners get the layout element as the target, not the platform view inside it.
        te.target = &self->obj();
        te.id = self->id;
        te.scroll = &ev;
        ctx->send(te);
    };
    auto view = widgets::ScrollView::create(*deps_.platform, std::move(o));
    if (!view) {
        skip(data, "the scroll view cannot be made");
        return nullptr;
    }
    // The view answers to the same id as its element. tui_all still finds the element, which comes
    // first in pre-order, while tui_begin_with reports both.
    view->name = e->id;
    widgets::ScrollView* v = e->insert(std::move(view));
    e->viewHandle = v;

    // The embedded layout is read from this same element data. When it cannot be built, the scroll
    // view is still returned, without content.
    auto content = embed(data, e.get(), ctx, std::make_unique<UiGroup>(), "tui");
    if (content) {
        gfx::DisplayObject& c = content->obj();
        const double mh = c.height();
        c.x = 0;
        // With H 400 and content 300 high, y is 300 + 50 = 350 and the content covers 50 to 350.
        // Content 600 high gets 500 and covers -100 to 500, so it sticks out equally at both ends.
        c.y = mh + (H - mh) / 2; // content standing on its origin, centred vertically
        // Taken before the next line hands ownership to the view; the reference itself stays good
        // because the object does not move.
        e->contentHandle = c.handle();
        v->insert(tui::toDisplay(std::move(content)));
    }
    return e;
}

widgets::ScrollView* TuiScrollView::view() const {
    return viewHandle.get();
}
TuiElement* TuiScrollView::contentElement() const {
    // Null when no content was built or it has been destroyed.
    return tui::element(contentHandle.get());
}

// ---- Input field ----

std::unique_ptr<TuiElement> MgrTui::newInputText(const json& data, TuiElement* parent,
                                                 const TuiContextPtr& ctx) {
    if (!deps_.platform) {
        skip(data, "input fields need the platform");
        return nullptr;
    }
    auto e = std::make_unique<TuiInputText>();
    e->tui_type = "inputtext";
    // Run before the field is made, which needs the resolved box for its size and the id for its
    // name. A failure further down returns null and drops the assembled element.
    assembletObj(*e, data, parent, ctx);
    const double W = e->tui_content_width, H = e->tui_content_height;
    const int size = tui::toInt(num(data, "fontsize", 20));
    std::string fontFile = labelFont(data);
    auto font = deps_.fonts.load(fontFile, size);
    // A label font that cannot be opened is replaced by the system font at the same size; the
    // element is skipped only when both fail.
    if (!font) font = deps_.fonts.load(systemFont, size);
    if (!font) {
        skip(data, "no font can be opened");
        return nullptr;
    }
    widgets::TextFieldOptions o;
    o.width = W;
    o.height = H;
    o.font = font;
    o.text = text(data, "text");
    // 0 left, 1 centre, anything else (a word, or no halign at all) right.
    const json* h = member(data, "halign");
    int align = h && h->is_number() ? tui::toInt(h->get<double>()) : -1;
    o.align = align == 0   ? widgets::FieldAlign::Left
              : align == 1 ? widgets::FieldAlign::Center
                           : widgets::FieldAlign::Right;
    o.textColor = colourOf(data, "color", {0, 0, 0, 1});
    // The log pointer and a copy of the id are captured instead of the element, so the listener
    // does not depend on the element's lifetime. Input events go to the debug log and not to the
    // layout listener.
    Log* log = &deps_.log;
    std::string id = e->id;
    o.listener = [log, id](const widgets::InputEvent& ev) {
        log->debug("mgr_tui.inputtext", id, widgets::toString(ev.phase), ev.text);
    };
    auto field = widgets::TextField::create(*deps_.platform, std::move(o));
    if (!field) {
        skip(data, "the input field cannot be made");
        return nullptr;
    }
    // The origin is the box's bottom-left corner and y points down, so the middle of a 200 x 40
    // box is (100, -20).
    field->x = W / 2; // the field is centred on its position: over the box
    field->y = -H / 2;
    field->name = e->id;
    widgets::TextField* f = e->insert(std::move(field));
    e->fieldHandle = f;
    if (flag(data, "focusKeyboard", false)) f->setFocused(true);
    return e;
}

widgets::TextField* TuiInputText::field() const {
    return fieldHandle.get();
}

} // namespace bm
