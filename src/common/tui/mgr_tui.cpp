/*
 * Turns JSON layout documents into trees of display objects. loadtui reads a document, makes one
 * TuiContext for the tree and calls newTUIObject, which checks an element and picks a builder by
 * its type. Builders hand the shared keys to assembletObj, which calls newTUIObject again for
 * children; embed does the same for a layout inside another. The context carries the build's
 * state: nesting depth, current file and the chain of open files. Once the tree stands,
 * applyParticles and applySprites attach effects by id prefix and setTearDown installs their
 * clean-up. An element that cannot be built is logged and left out.
 */
#include "src/common/tui/mgr_tui.h"

#include <functional>

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/app/input.h"
#include "platform/app/platform.h"
#include "platform/bmfont/bmfont.h"
#include "platform/display/image.h"
#include "platform/display/rect.h"
#include "platform/display/text.h"
#include "platform/files/files.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_lang.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tasks/aparticle.h"
#include "src/common/tui/tui_json.h"

namespace bm {

using json = nlohmann::json;
using namespace tuijson;

namespace {

// Embedded layouts deeper than this are taken for a loop the name check missed.
constexpr std::size_t kMaxEmbedDepth = 32;
// Building, laying out, drawing and tearing down all recurse over the tree.
constexpr std::size_t kMaxTreeDepth = 64;

// Why the keys every kind shares are unusable, or "" when they are fine.
std::string checkCommon(const json& d) {
    // The order counts: member lookups need an object, and the type must be proved to be text here
    // because newTUIObject then reads it without a check of its own. An absent optional key
    // passes; only a present one of the wrong shape is refused.
    if (!d.is_object()) return "element is not an object";
    const json* type = member(d, "type");
    if (!type) return "no type";
    if (!type->is_string()) return "type is not text";
    if (const json* v = member(d, "id"); v && !v->is_string()) return "id is not text";
    struct Arr {
        const char* key;
        std::size_t minN, maxN;
    };
    // The size bounds let assembletObj index these lists without checking again. "pos" with [10,
    // 20] or [10, 20, 1] passes, while [10] gives "pos is not a list of 2 or 3 numbers"; equal
    // bounds, as for "anchor", drop the "or" part.
    for (auto a : {Arr{"pos", 2, 3}, Arr{"anchor", 2, 2}, Arr{"boxsize", 2, 3}, Arr{"contentsize", 2, 3},
                   Arr{"scale", 2, 2}})
        if (const json* v = member(d, a.key); v && !numArray(*v, a.minN, a.maxN))
            return std::string(a.key) + " is not a list of " + std::to_string(a.minN) +
                   (a.minN == a.maxN ? "" : " or " + std::to_string(a.maxN)) + " numbers";
    for (const char* k : {"rotation", "alpha"})
        if (const json* v = member(d, k); v && !v->is_number()) return std::string(k) + " is not a number";
    if (const json* v = member(d, "flip"))
        if (!v->is_array() || v->size() != 2 || !(*v)[0].is_boolean() || !(*v)[1].is_boolean())
            return "flip is not a pair of booleans";
    if (const json* v = member(d, "blendmode"); v && !v->is_string()) return "blendmode is not text";
    if (const json* v = member(d, "touchable"); v && !v->is_boolean()) return "touchable is not a boolean";
    if (const json* v = member(d, "children"); v && !v->is_array()) return "children is not a list";
    // Keys several kinds share.
    if (const json* v = member(d, "color"); v && !numArray(*v, 3, 4))
        return "color is not a list of 3 or 4 numbers";
    // Numbers are let through as well, so a label may carry "text": 5.
    for (const char* k : {"text", "font"})
        if (const json* v = member(d, k); v && !v->is_string() && !v->is_number())
            return std::string(k) + " is not text";
    if (const json* v = member(d, "halign"); v && !v->is_string() && !v->is_number())
        return "halign is neither a number nor a word";
    return "";
}

// An unknown word gives nullopt instead of a default, so that assembletObj can log it and leave
// the object's blend mode untouched.
std::optional<gfx::BlendMode> blendOf(const std::string& s) {
    if (s == "normal") return gfx::BlendMode::Normal;
    if (s == "add") return gfx::BlendMode::Add;
    if (s == "multiply") return gfx::BlendMode::Multiply;
    if (s == "screen") return gfx::BlendMode::Screen;
    return std::nullopt;
}

// Cuts the directories and then the last four characters, whatever they are: "ui/main.tui" gives
// "main". A last part shorter than four characters gives "", which keeps the subtraction from
// wrapping round.
std::string baseName(std::string_view name) {
    auto slash = name.rfind('/');
    std::string_view b = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return std::string(b.substr(0, b.size() >= 4 ? b.size() - 4 : 0));
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(const std::string& s, std::string_view tail) {
    // The length test must come first: without it the unsigned subtraction would wrap for a string
    // shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The system's CJK font, else the shipped pixel font.
std::string defaultSystemFont(const files::FileSystem& fs) {
    const char* candidates[] = {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"};
    for (const char* c : candidates)
        if (std::filesystem::exists(c)) return c;
    // With neither font present the result is an empty path.
    auto shipped = fs.path("res/font/IPix.ttf", files::Dir::Resource);
    return shipped ? shipped->string() : std::string();
}

} // namespace

MgrTui::MgrTui(MgrTuiDeps deps)
    : systemFont(defaultSystemFont(deps.fs)), deps_(deps),
      bmfonts_(std::make_unique<bmfont::FontRegistry>()) {}

// Defaulted here, where bmfont.h is included, so that bmfonts_ is destroyed with FontRegistry as a
// complete type.
MgrTui::~MgrTui() = default;

// Logs a line such as: mgr_tui: skipped sprite "icon": no image. It tests the types of "type" and
// "id" itself, because it is also called for elements that checkCommon has just refused.
void MgrTui::skip(const json& data, const std::string& reason) const {
    std::string what = "element";
    if (data.is_object()) {
        if (const json* t = member(data, "type"); t && t->is_string()) what = t->get<std::string>();
        if (const json* i = member(data, "id"); i && i->is_string())
            what += " \"" + i->get<std::string>() + "\"";
    }
    deps_.log.debug("mgr_tui: skipped " + what + ": " + reason);
}

// Layouts are cached under the name exactly as given. noCache bypasses the cache both ways: an
// entry already there is neither used nor replaced. A failed read is not remembered, so the next
// call tries the file again. The returned pointer shares ownership, so a builder can go on using
// the document whatever happens to the cache entry.
std::shared_ptr<const json> MgrTui::readLayout(std::string_view name, bool noCache) {
    auto& cache = deps_.res.tuistoredResource;
    if (!noCache)
        if (auto it = cache.find(name); it != cache.end()) return it->second;
    auto doc = deps_.res.readObjfromFile(name);
    if (!doc) return nullptr;
    auto ptr = std::make_shared<json>(std::move(*doc));
    if (!noCache) cache.emplace(std::string(name), ptr);
    return ptr;
}

// Returns null when the file cannot be read or its root element is refused; a refused element
// further down only leaves a gap in the tree. noCache covers this file alone, as embedded layouts
// are read through the cache.
std::unique_ptr<TuiElement> MgrTui::loadtui(std::string_view name, TuiListener listener,
                                            std::optional<double> width, std::optional<double> height,
                                            bool noCache) {
    auto doc = readLayout(name, noCache);
    if (!doc) {
        deps_.log.debug("mgr_tui: loadtui cannot read", std::string(name));
        return nullptr;
    }
    auto ctx = std::make_shared<TuiContext>();
    ctx->parent_width = width;
    ctx->parent_height = height;
    ctx->onTUIEvent = std::move(listener);
    auto [cw, ch] = tui_contentSize(nullptr);
    ctx->contentWidth = cw;
    ctx->contentHeight = ch;
    ctx->currentFile = baseName(name);
    // The chain starts with this file's own name, so a layout that embeds itself is caught at the
    // first step.
    ctx->embedding = {std::string(name)};
    auto root = newTUIObject(*doc, nullptr, ctx);
    if (!root) return nullptr;
    root->filename = ctx->currentFile;
    // These passes search the finished tree by id, so they must follow the build. setTearDown
    // comes last because it looks at the emitter and sprite lists the other two fill.
    applyParticles(*root);
    applySprites(*root, ctx);
    setTearDown(*root);
    return root;
}

// The single entry for building an element of whatever kind. Null means the element was skipped
// and logged; callers leave it out and go on with its siblings.
std::unique_ptr<TuiElement> MgrTui::newTUIObject(const json& data, TuiElement* parent,
                                                 const TuiContextPtr& ctx) {
    if (std::string why = checkCommon(data); !why.empty()) {
        skip(data, why);
        return nullptr;
    }
    using Builder = std::unique_ptr<TuiElement> (MgrTui::*)(const json&, TuiElement*, const TuiContextPtr&);
    static const std::map<std::string, Builder, std::less<>> builders = {
        {"group", &MgrTui::newGroup},
        {"sprite", &MgrTui::newSprite},
        {"scale9sprite", &MgrTui::newScale9Sprite},
        {"rect", &MgrTui::newRect},
        {"button", &MgrTui::newButton},
        {"label", &MgrTui::newLabel},
        {"labelbmf", &MgrTui::newLabelBMF},
        {"inputtext", &MgrTui::newInputText},
        {"tui", &MgrTui::newTUI},
        {"scrollview", &MgrTui::newScrollView},
    };
    // checkCommon has proved that "type" exists and is text. Without that, operator[] on a const
    // object with a missing key would be undefined behaviour.
    const std::string& type = data["type"].get_ref<const std::string&>();
    auto it = builders.find(type);
    if (it == builders.end()) {
        skip(data, "unknown kind");
        return nullptr;
    }
    // Without a context there is no counter to keep, so the nesting limit does not apply.
    if (!ctx) return (this->*(it->second))(data, parent, ctx);
    // depth counts the elements open above this one: the root arrives with 0, and an element with
    // 64 open ancestors is refused along with its whole subtree.
    if (ctx->depth >= kMaxTreeDepth) {
        skip(data, "nested deeper than " + std::to_string(kMaxTreeDepth) + " levels");
        return nullptr;
    }
    // Takes the level back on each way out, including an exception from a builder, so that
    // siblings start from the same depth.
    struct Open {
        std::size_t& depth;
        explicit Open(std::size_t& d) : depth(++d) {}
        ~Open() { --depth; }
    } open(ctx->depth);
    return (this->*(it->second))(data, parent, ctx);
}

// Applies the keys all kinds share. The order matters: parent link, position, anchor and size are
// stored first, the layout is computed from them, scale and flip then act on the result, and
// children come last so that they find a parent already laid out. Builders use fill to pass a size
// they know better than the data does.
void MgrTui::assembletObj(TuiElement& e, const json& data, TuiElement* parent, const TuiContextPtr& ctx,
                          const Fill& fill) {
    gfx::DisplayObject& o = e.obj();
    e.context = ctx;
    std::string id = text(data, "id");
    e.id = id.empty() ? "unknow" : id;
    e.setParentObj(parent);
    if (const json* p = member(data, "pos"))
        e.tui_pos = {(*p)[0].get<double>(), (*p)[1].get<double>(),
                     p->size() > 2 ? (*p)[2].get<double>() : 0.0};
    if (const json* t = member(data, "tag")) e.tag = std::make_shared<const json>(*t);
    if (const json* a = member(data, "anchor")) e.tui_anchor = {(*a)[0].get<double>(), (*a)[1].get<double>()};
    // The first size found wins: the builder's box size, the data's "boxsize", the builder's
    // content size, the data's "contentsize". A sprite group with a 100 x 50 image and "boxsize"
    // [200, 80] therefore takes 200 x 80, and without "boxsize" it takes 100 x 50 even if
    // "contentsize" says otherwise.
    if (fill.boxsize)
        e.tui_size = fill.boxsize;
    else if (auto b = readSize(data, "boxsize"))
        e.tui_size = b;
    else if (fill.contentsize)
        e.tui_size = fill.contentsize;
    else
        e.tui_size = readSize(data, "contentsize");
    // An unknown mode is only logged; the element is still built.
    if (e.tui_size && (e.tui_size->mode < 0 || e.tui_size->mode > 4))
        deps_.log.debug("mgr_tui: size mode " + std::to_string(e.tui_size->mode) + " gives no size", e.id);
    e.dataFilename = ctx ? ctx->currentFile : "";

    e.tui_updateLayout(parent);

    if (const json* s = member(data, "scale")) {
        // Multiplied, not assigned, so a scale the object already has is kept. The flips below
        // then change the sign: starting from 1, "scale" [2, 1] with "flip" [true, false] ends at
        // xScale -2 and yScale 1.
        o.xScale *= (*s)[0].get<double>();
        o.yScale *= (*s)[1].get<double>();
    }
    if (const json* r = member(data, "rotation")) o.rotation = r->get<double>();
    if (const json* f = member(data, "flip")) {
        if ((*f)[0].get<bool>()) o.xScale = -o.xScale;
        if ((*f)[1].get<bool>()) o.yScale = -o.yScale;
    }
    if (const json* a = member(data, "alpha")) o.alpha = std::clamp(a->get<double>(), 0.0, 1.0);
    if (const json* b = member(data, "blendmode")) {
        if (auto mode = blendOf(b->get<std::string>()))
            o.blend = *mode;
        else
            deps_.log.debug("mgr_tui: unknown blend mode", b->get<std::string>());
    }
    // The listener is looked for while building. A tree loaded without one gets no touch or tap
    // handlers, even if its context is given a listener later.
    if (flag(data, "touchable", false) && ctx && ctx->onTUIEvent) {
        TuiElement* self = &e;
        // The closure shares ownership of the context but holds the element by raw pointer; it is
        // stored on that element's own display object, so it is not meant to be copied elsewhere
        // and kept.
        o.touchListener = [ctx, self](const gfx::TouchEvent& t) {
            TuiEvent ev;
            ev.kind = TuiEvent::Kind::Touch;
            switch (t.phase) {
            case gfx::TouchPhase::Began:
                ev.phase = TuiPhase::Began;
                break;
            case gfx::TouchPhase::Moved:
                ev.phase = TuiPhase::Moved;
                break;
            case gfx::TouchPhase::Ended:
                ev.phase = TuiPhase::Ended;
                break;
            case gfx::TouchPhase::Cancelled:
                ev.phase = TuiPhase::Cancelled;
                break;
            }
            // Worked out afresh for each phase, so the receiver can tell a release over the
            // element from one after the finger has slid off.
            ev.inside = self->obj().contentBounds().contains(t.pos);
            ev.target = &self->obj();
            ev.id = self->id;
            // Points at the platform's event, so it is valid only during this call; a receiver
            // that needs the data later must copy it.
            ev.touch = &t;
            return ctx->send(ev);
        };
        o.tapListener = [ctx, self](const gfx::TapEvent& t) {
            TuiEvent ev;
            ev.kind = TuiEvent::Kind::Tap;
            ev.target = &self->obj();
            ev.id = self->id;
            ev.tap = &t;
            return ctx->send(ev);
        };
    }
    // Other kinds do not get their "children" built here. A refused child is simply not inserted,
    // and the rest keep the order of the list.
    if (e.tui_type == "group" || e.tui_type == "spritegroup" || e.tui_type == "button") {
        auto* g = dynamic_cast<gfx::Group*>(&o);
        if (const json* children = member(data, "children"); g && children) {
            for (const json& c : *children)
                if (auto child = newTUIObject(c, &e, ctx)) g->insert(tui::toDisplay(std::move(child)));
        }
    }
}

std::optional<std::pair<double, double>> MgrTui::_calcContentSize(const TuiSize& size,
                                                                  const TuiElement* parent,
                                                                  std::optional<double> width,
                                                                  std::optional<double> height) const {
    // A throwaway context stands in for that of a loaded tree, so a size can be computed for given
    // parent dimensions without loading a layout.
    TuiContext ctx;
    ctx.parent_width = width;
    ctx.parent_height = height;
    std::tie(ctx.contentWidth, ctx.contentHeight) = tui_contentSize(nullptr);
    return tui::calcContentSize(size, parent, ctx);
}

std::pair<double, double> MgrTui::tui_contentSize(const TuiElement* e) const {
    if (e) return tui::contentSize(*e);
    // The live platform size is preferred; the fixed numbers in deps_ serve when there is no
    // platform.
    if (deps_.platform) return {deps_.platform->contentWidth(), deps_.platform->contentHeight()};
    return {deps_.contentWidth, deps_.contentHeight};
}

std::shared_ptr<gfx::Texture> MgrTui::texture(const std::string& path) {
    auto img = deps_.res.newImage(path);
    return img ? img->texture() : nullptr;
}

bool MgrTui::resourceExists(const std::string& path) const {
    return !path.empty() && deps_.fs.exists(MgrRes::getFileName(path), files::Dir::Resource);
}

// ---- Kinds ----

std::unique_ptr<TuiElement> MgrTui::newGroup(const json& data, TuiElement* parent, const TuiContextPtr& ctx) {
    auto g = bm::newGroup();
    g->tui_type = "group";
    assembletObj(*g, data, parent, ctx);
    return g;
}

// Makes one of two things: without children a single image, with children a group that holds the
// image as its background, since an image cannot contain other objects.
std::unique_ptr<TuiElement> MgrTui::newSprite(const json& data, TuiElement* parent,
                                              const TuiContextPtr& ctx) {
    const json* picture = member(data, "image");
    // "image" may be a path, or a list whose second entry is the path.
    bool pictureOk = picture && (picture->is_string() ||
                                 (picture->is_array() && picture->size() >= 2 && (*picture)[1].is_string()));
    if (!pictureOk) {
        skip(data, picture ? "image is neither a path nor a pair" : "no image");
        return nullptr;
    }
    auto img = deps_.res.newImageFrom(*picture);
    if (!img) {
        skip(data, "image cannot be made: " + picture->dump());
        return nullptr;
    }
    const json* children = member(data, "children");
    if (!children || children->empty()) {
        auto e = TuiImage::from(*img);
        if (!e) {
            skip(data, "image cannot be made: " + picture->dump());
            return nullptr;
        }
        e->tui_type = "sprite";
        // The picture's natural size is set before assembletObj computes the layout.
        e->tui_content_width = e->width();
        e->tui_content_height = e->height();
        assembletObj(*e, data, parent, ctx);
        return e;
    }
    auto g = std::make_unique<TuiSpriteGroup>();
    g->tui_type = "spritegroup";
    img->anchorX = img->anchorY = 0.5;
    Fill fill;
    // The size must be read before the next line moves img away. Inserting the picture ahead of
    // assembletObj also puts it beneath the children, which are added there.
    fill.contentsize = TuiSize{img->width(), img->height(), 0};
    g->bg = g->insert(std::move(img));
    assembletObj(*g, data, parent, ctx, fill);
    return g;
}

// Cuts one image into a 3 x 3 grid of pieces. All checks on path, size and insets are done before
// the texture is loaded, so bad data costs no image read.
std::unique_ptr<TuiElement> MgrTui::newScale9Sprite(const json& data, TuiElement* parent,
                                                    const TuiContextPtr& ctx) {
    std::string path = pairPath(data, "image");
    const json* size = member(data, "imagesize");
    if (path.empty()) {
        skip(data, "image is not a pair with a path");
        return nullptr;
    }
    if (!size || !numArray(*size, 2, 2)) {
        skip(data, "imagesize is not a width and height");
        return nullptr;
    }
    for (const char* k : {"insetleft", "insetright", "insettop", "insetbottom"})
        if (const json* v = member(data, k); v && !v->is_number()) {
            skip(data, std::string(k) + " is not a number");
            return nullptr;
        }
    auto g = std::make_unique<TuiScale9>();
    g->tui_type = "scale9sprite";
    int W = tui::toInt((*size)[0].get<double>()), H = tui::toInt((*size)[1].get<double>());
    auto inset = [&](const char* k, int whole) {
        int v = tui::toInt(num(data, k, 0));
        // A missing or zero inset means a third of the side in whole pixels: 90 gives 30, and 100
        // gives 33.
        return v == 0 ? whole / 3 : v;
    };
    int L = inset("insetleft", W), R = inset("insetright", W), T = inset("insettop", H),
        B = inset("insetbottom", H);
    // Each border and the centre must be at least one pixel. A width of 2 fails because its
    // default inset is 2 / 3 = 0; a width of 4 passes with insets of 1 and a centre of 2. The
    // leading 0LL makes the sums long long, so huge insets cannot overflow int.
    if (L <= 0 || R <= 0 || T <= 0 || B <= 0 || 0LL + L + R >= W || 0LL + T + B >= H) {
        skip(data, "insets do not fit a " + std::to_string(W) + " x " + std::to_string(H) + " image");
        return nullptr;
    }
    auto tex = texture(path);
    if (!tex) {
        skip(data, "image cannot be loaded: " + path);
        return nullptr;
    }
    int cw = W - L - R, ch = H - T - B;
    // Frames run row by row from the top left, so index 4 is the centre. For a 90 x 90 image with
    // default insets each is 30 x 30, and the last one starts at 60, 60.
    std::vector<gfx::SheetFrame> frames = {
        {0, 0, L, T},      {L, 0, cw, T},    {W - R, 0, R, T},  {0, T, L, ch},        {L, T, cw, ch},
        {W - R, T, R, ch}, {0, H - B, L, B}, {L, H - B, cw, B}, {W - R, H - B, R, B},
    };
    auto sheet = gfx::ImageSheet::create(tex, frames, W, H);
    if (!sheet) {
        skip(data, "image cannot be cut: " + path);
        return nullptr;
    }
    for (int i = 0; i < 9; ++i) {
        // Sheet frames are numbered from 1, the pieces array from 0.
        auto piece = gfx::Image::create(sheet, i + 1);
        if (!piece) {
            skip(data, "image cannot be cut: " + path);
            return nullptr;
        }
        piece->anchorX = piece->anchorY = 0;
        g->pieces[static_cast<std::size_t>(i)] = g->insert(std::move(piece));
    }
    g->imageW = W;
    g->imageH = H;
    g->insetL = L;
    g->insetR = R;
    g->insetT = T;
    g->insetB = B;
    assembletObj(*g, data, parent, ctx);
    // The pieces can be fitted only now, because the content size comes from the layout step
    // inside assembletObj.
    g->setBoxSize(g->tui_content_width, g->tui_content_height);
    return g;
}

// assembletObj runs before the rectangle exists, since the rectangle is created with the content
// size found there.
std::unique_ptr<TuiElement> MgrTui::newRect(const json& data, TuiElement* parent, const TuiContextPtr& ctx) {
    auto g = std::make_unique<TuiRect>();
    g->tui_type = "rect";
    assembletObj(*g, data, parent, ctx);
    auto r = gfx::Rect::create(g->tui_content_width, g->tui_content_height);
    Color c = colourOf(data, "color", {1, 1, 1, 1});
    // The fill itself is opaque whatever fourth number "color" has; transparency comes from the
    // "alpha" key, set on the group.
    r->fill = {c.r, c.g, c.b, 1};
    // Drawn from the group origin rightwards and upwards.
    r->anchorX = 0;
    r->anchorY = 1;
    g->bg = g->insert(std::move(r))->handle();
    return g;
}

// The configuration wins over the layout: first the language's own entry, such as "en_font", then
// "font", and only then the element's "font". The language counts as "zh" when none is set. A name
// that does not end in lower-case "ttf", or a file that is not found, falls back to systemFont.
std::string MgrTui::labelFont(const json& data) const {
    std::string f;
    if (deps_.cfg) {
        std::string lang = deps_.lang && !deps_.lang->getLang().empty() ? deps_.lang->getLang() : "zh";
        f = deps_.cfg->getStr(lang + "_font");
        if (f.empty()) f = deps_.cfg->getStr("font");
    }
    if (f.empty()) f = text(data, "font");
    if (f.empty() || !endsWith(f, "ttf")) return systemFont; // no platform font names here
    auto p = deps_.fs.path(MgrRes::getFileName(f), files::Dir::Resource);
    return p ? p->string() : systemFont;
}

LabelOptions MgrTui::labelOptions(const json& data, double w, double h) const {
    LabelOptions o;
    o.font = labelFont(data);
    o.systemFont = systemFont;
    o.fontsize = num(data, "fontsize", 20);
    o.text = text(data, "text");
    // An empty text is replaced by a single space here, and newLabel does the same for a
    // translated one.
    if (o.text.empty()) o.text = " ";
    o.color = colourOf(data, "color", {1, 1, 1, 1});
    if (const json* a = member(data, "halign")) {
        if (a->is_number()) {
            int n = tui::toInt(a->get<double>());
            // As a number, 0 is left, 2 is right and anything else, such as 1, is centre. A word
            // is passed on unchanged.
            o.halign = n == 0 ? "left" : n == 2 ? "right" : "center";
        } else if (a->is_string()) {
            o.halign = a->get<std::string>();
        }
    }
    o.valign = text(data, "valign");
    o.wrap = flag(data, "wrap", false);
    o.stroke = flag(data, "stroke", false);
    if (const json* a = member(data, "anchor")) {
        o.anchor[0] = (*a)[0].get<double>();
        o.anchor[1] = (*a)[1].get<double>();
    }
    o.boxsize[0] = w;
    o.boxsize[1] = h;
    return o;
}

// Finds a label's settings without building any display object. The search is depth first and the
// first label with the id wins. It follows "children" but does not open embedded layout files, and
// the box size is computed with no parent and a default context.
std::optional<LabelOptions> MgrTui::labelOptionsOf(std::string_view name, std::string_view id) {
    auto doc = readLayout(name, false);
    if (!doc) return std::nullopt;
    // A std::function, because the lambda calls itself by name. The pointer it returns points into
    // *doc, so it is good only while doc is held.
    std::function<const json*(const json&)> find = [&](const json& e) -> const json* {
        if (!e.is_object()) return nullptr;
        const json* i = member(e, "id");
        const json* t = member(e, "type");
        // An element of another kind with the same id does not end the search; its children are
        // still looked at.
        if (i && i->is_string() && *i == id && t && t->is_string() && *t == "label") return &e;
        if (const json* c = member(e, "children"); c && c->is_array())
            for (const auto& child : *c)
                if (const json* f = find(child)) return f;
        return nullptr;
    };
    const json* data = find(*doc);
    if (!data) return std::nullopt;
    double w = 0, h = 0;
    if (auto s = readSize(*data, "boxsize")) {
        TuiContext fallback;
        if (auto r = tui::calcContentSize(*s, nullptr, fallback)) std::tie(w, h) = *r;
    }
    return labelOptions(*data, w, h);
}

std::unique_ptr<TuiElement> MgrTui::newLabel(const json& data, TuiElement* parent, const TuiContextPtr& ctx) {
    for (const char* k : {"wrap", "stroke"})
        if (const json* v = member(data, k); v && !v->is_boolean()) {
            skip(data, std::string(k) + " is not a boolean");
            return nullptr;
        }
    // The box is needed to create the label, which happens before assembletObj runs, so it is
    // computed here. Without "boxsize" both sides stay 0.
    double w = 0, h = 0;
    if (auto s = readSize(data, "boxsize")) {
        TuiContext fallback;
        if (auto r = tui::calcContentSize(*s, parent, ctx ? *ctx : fallback)) std::tie(w, h) = *r;
    }
    auto label = bm::newLabel(labelOptions(data, w, h), deps_.fonts);
    if (!label) {
        skip(data, "no font can be opened");
        return nullptr;
    }
    Fill fill;
    // Hands over the size already worked out, which takes precedence over the data's own
    // "boxsize", so layout and label options start from the same numbers.
    fill.boxsize = TuiSize{w, h, 0};
    assembletObj(*label, data, parent, ctx, fill);
    if (deps_.lang) {
        // The full id is asked for after assembletObj, which sets the id, the parent link and the
        // file name. A translation under that key replaces the layout's text; without one the text
        // stays.
        std::string key = label->get_full_id();
        if (deps_.lang->stringExists(key)) {
            label->data.text = deps_.lang->_getString(key); // unexpanded: "{1}" stays for setTextParams
            if (label->data.text.empty()) label->data.text = " ";
            label->setText(label->data.text);
        }
    }
    return label;
}

// Builds the named layout inside holder. The holder is returned even when the inner layout's root
// is refused, so the result may be an empty group that still has its place and size; an unreadable
// or looping file gives null.
std::unique_ptr<TuiElement> MgrTui::embed(const json& data, TuiElement* parent, const TuiContextPtr& ctx,
                                          std::unique_ptr<UiGroup> holder, const char* kind) {
    const json* name = member(data, "tui");
    if (!name || !name->is_string() || name->get_ref<const std::string&>().empty()) {
        skip(data, "no layout file named in tui");
        return nullptr;
    }
    const std::string file = name->get<std::string>();
    // embedding holds the files now open, not all files seen. If a embeds b and b embeds a, the
    // chain is {a, b} and the second a is refused. Using b twice side by side in a is fine, as b
    // is popped after each use.
    if (ctx && (std::find(ctx->embedding.begin(), ctx->embedding.end(), file) != ctx->embedding.end() ||
                ctx->embedding.size() >= kMaxEmbedDepth)) {
        skip(data, file + " would include itself");
        return nullptr;
    }
    auto doc = readLayout(file, false);
    if (!doc) {
        skip(data, "cannot read " + file);
        return nullptr;
    }
    holder->tui_type = kind;
    Fill fill;
    if (doc->is_object())
        if (const json* cs = member(*doc, "contentsize"); cs && numArray(*cs, 3, 3))
            fill.contentsize = readSize(*doc, "contentsize");
    assembletObj(*holder, data, parent, ctx, fill);
    std::unique_ptr<TuiElement> inner;
    if (ctx) {
        // Inner elements record the embedded file as their source, while the holder, assembled
        // above, keeps the outer one. The old name is put back so that the siblings that follow
        // get the right file.
        std::string savedFile = ctx->currentFile;
        ctx->currentFile = baseName(file);
        ctx->embedding.push_back(file);
        inner = newTUIObject(*doc, holder.get(), ctx);
        ctx->embedding.pop_back();
        ctx->currentFile = savedFile;
    }
    if (inner) holder->insert(tui::toDisplay(std::move(inner)));
    return holder;
}

std::unique_ptr<TuiElement> MgrTui::newTUI(const json& data, TuiElement* parent, const TuiContextPtr& ctx) {
    return embed(data, parent, ctx, std::make_unique<UiGroup>(), "tui");
}

// ---- Conventions ----

void MgrTui::applyParticles(TuiElement& root) {
    // An id such as "apSnow" asks for the particle type "snow": the two-letter prefix is cut and
    // the rest lower-cased. A numeric tag is passed as the rate. The emitter goes into the
    // element's own group, and its name is kept on the root for setTearDown.
    root.tui_begin_with("ap", [&](gfx::DisplayObject& o) {
        TuiElement* e = tui::element(&o);
        auto* g = dynamic_cast<gfx::Group*>(&o);
        if (!e) return;
        if (!deps_.particles || !g) {
            deps_.log.debug("mgr_tui: no emitter for", e->id);
            return;
        }
        std::optional<double> rate;
        if (e->tag && e->tag->is_number()) rate = e->tag->get<double>();
        std::string name = deps_.particles->newEmitter(lower(e->id.substr(2)), 0, 0, rate, g);
        if (name.empty()) {
            deps_.log.debug("mgr_tui: no particle type for", e->id);
            return;
        }
        e->emitter = name;
        root.emitters.push_back(name);
    });
}

void MgrTui::applySprites(TuiElement& root, const TuiContextPtr& ctx) {
    // spriteData has to be set before loadtui is called; otherwise the elements stay without
    // sprites, and nothing is logged.
    if (!spriteData || !deps_.asprite) return;
    root.tui_begin_with("as", [&](gfx::DisplayObject& o) {
        TuiElement* e = tui::element(&o);
        auto* g = dynamic_cast<gfx::Group*>(&o);
        if (!e) return;
        auto made = g ? deps_.asprite->newSprite(spriteData) : nullptr;
        if (!made) {
            deps_.log.debug("mgr_tui: no animated sprite for", e->id);
            return;
        }
        // An id of "asHero" selects the animation "hero". All sprites of the tree are made from
        // the same spriteData.
        made->setAnimation(lower(e->id.substr(2)));
        // A numeric tag gives the loop count; without one, -1 is passed.
        int loops = e->tag && e->tag->is_number() ? tui::toInt(e->tag->get<double>()) : -1;
        ASprite* sprite = g->insert(std::move(made));
        gfx::Handle<ASprite> h = sprite;
        // Holds the sprite through a handle that is tested on each call, so a callback arriving
        // after the sprite is gone does nothing. The context is shared, so it is still there to
        // send through.
        auto played = [ctx, h] {
            auto* s = h.get();
            if (!s || !ctx) return;
            TuiEvent ev;
            ev.kind = TuiEvent::Kind::SpritePlayed;
            ev.target = s;
            ev.sprite = s;
            ev.name = s->currentAniName.value_or("");
            ctx->send(ev);
        };
        sprite->play(loops, played);
        root.sprites.push_back(h);
        e->setAnimation = [h](const std::string& name) {
            if (auto* s = h.get()) s->setAnimation(name);
        };
        // Plays again with the same loop count and callback as the first run, so replays are
        // reported as SpritePlayed too.
        e->play = [h, loops, played] {
            if (auto* s = h.get()) s->play(loops, played);
        };
    });
}

void MgrTui::setTearDown(TuiElement& root) {
    if (root.emitters.empty() && root.sprites.empty()) return;
    // Emitters are recorded only when deps_.particles is set, so the pointer is not null wherever
    // the loop below has work. It is captured raw, so the particle system must outlive the tree.
    AParticle* particles = deps_.particles;
    root.onTearDown = [particles](TuiElement& r) {
        // Both lists are undone in reverse order of creation and then emptied, so a second call
        // finds nothing to do. The tree arrives as an argument, so the closure need not hold its
        // root.
        for (auto it = r.emitters.rbegin(); it != r.emitters.rend(); ++it)
            particles->deleteEmitter(*it);
        r.emitters.clear();
        for (auto it = r.sprites.rbegin(); it != r.sprites.rend(); ++it)
            if (auto* s = it->get()) {
                // A sprite already destroyed has an empty handle and is passed over. removeSelf
                // comes last, and s is not touched after it.
                s->clear();
                s->removeSelf();
            }
        r.sprites.clear();
    };
}

} // namespace bm
