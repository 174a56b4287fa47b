#pragma once
// The layout loader `mgr_tui`: reads `.tui` layout files (JSON trees of elements) through the
// resource loader, builds display objects from them, lays every element out in its parent's box,
// routes the elements' events to one listener and returns the root element.
//
// Decoded files are kept in mgr_res.tuistoredResource for the run. Bad input never stops a build:
// an element of an unknown kind, with a missing required key or a value of the wrong type, or an
// embedded layout that includes itself, is skipped with a debug line.
//
// Dependencies (all must outlive the trees built): the file system and resource loader, the
// configuration and strings (optional: label fonts and texts), the log, the font cache, the
// platform (buttons, scroll views and input fields need it), the task engine (button animations),
// the particle module ("ap" elements) and the animated sprite module ("as" elements).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "src/common/tui/tui_element.h"
#include "src/common/tui/tui_widgets.h"
#include "src/common/widgets/ui_label.h"

namespace bm::files {
class FileSystem;
}
namespace bm::gfx {
class FontCache;
class Texture;
} // namespace bm::gfx
namespace bm::app {
class Platform;
}
namespace bm::bmfont {
class FontRegistry;
}

namespace bm {

class MgrRes;
class MgrLang;
class Cfg;
class Log;
class TaskEngine;
class AParticle;
class Asprite;
struct SpriteData;

struct MgrTuiDeps {
    const files::FileSystem& fs;
    MgrRes& res;
    Log& log;
    gfx::FontCache& fonts;
    const Cfg* cfg = nullptr;
    const MgrLang* lang = nullptr;
    app::Platform* platform = nullptr;
    TaskEngine* te = nullptr;
    AParticle* particles = nullptr;
    Asprite* asprite = nullptr;
    /// The content area, when there is no platform to ask.
    double contentWidth = 320, contentHeight = 480;
};

class MgrTui {
  public:
    explicit MgrTui(MgrTuiDeps deps);
    ~MgrTui();
    MgrTui(const MgrTui&) = delete;
    MgrTui& operator=(const MgrTui&) = delete;

    void init() {}

    /// Builds the tree of layout file `name` (a resource name, "scn_mainmenu.tui") and returns its
    /// root, or null when the file cannot be read or decoded. With a reference width and height,
    /// every size of the tree resolves against them. With noCache the file is read afresh and the
    /// cache neither used nor filled.
    std::unique_ptr<TuiElement> loadtui(std::string_view name, TuiListener listener = {},
                                        std::optional<double> width = {}, std::optional<double> height = {},
                                        bool noCache = false);

    /// Builds one element (and its subtree) by kind; null for an unknown or missing kind and for
    /// bad element data (a debug line says why).
    std::unique_ptr<TuiElement> newTUIObject(const nlohmann::json& data, TuiElement* parent,
                                             const TuiContextPtr& ctx);

    // Builders of the kinds, each given the element data, the parent and the context.
    std::unique_ptr<TuiElement> newGroup(const nlohmann::json& data, TuiElement* parent,
                                         const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newSprite(const nlohmann::json& data, TuiElement* parent,
                                          const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newScale9Sprite(const nlohmann::json& data, TuiElement* parent,
                                                const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newRect(const nlohmann::json& data, TuiElement* parent,
                                        const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newButton(const nlohmann::json& data, TuiElement* parent,
                                          const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newLabel(const nlohmann::json& data, TuiElement* parent,
                                         const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newLabelBMF(const nlohmann::json& data, TuiElement* parent,
                                            const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newInputText(const nlohmann::json& data, TuiElement* parent,
                                             const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newTUI(const nlohmann::json& data, TuiElement* parent,
                                       const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> newScrollView(const nlohmann::json& data, TuiElement* parent,
                                              const TuiContextPtr& ctx);

    /// Sizes a builder fills in before the common assembly (they lose to the file's `boxsize`
    /// except `boxsize` itself).
    struct Fill {
        std::optional<TuiSize> boxsize, contentsize;
    };
    /// The common assembly: fields, layout, common keys, touch events and children.
    void assembletObj(TuiElement& obj, const nlohmann::json& data, TuiElement* parent,
                      const TuiContextPtr& ctx, const Fill& fill = {});

    /// A size triple resolved against the reference size, else the parent's box (else the screen).
    std::optional<std::pair<double, double>> _calcContentSize(const TuiSize& size, const TuiElement* parent,
                                                              std::optional<double> width = {},
                                                              std::optional<double> height = {}) const;
    /// An element's box size (its measured size without a box); the content area for null.
    std::pair<double, double> tui_contentSize(const TuiElement* e) const;

    /// Registers an animated sprite data set for "as" elements (none by default).
    void setSpriteData(std::shared_ptr<const SpriteData> data) { spriteData = std::move(data); }
    std::shared_ptr<const SpriteData> spriteData;

    /// The font of labels without one ("the bold system font").
    std::string systemFont;
    /// Bitmap fonts by name, each registered once for the run.
    bmfont::FontRegistry& bitmapFonts() { return *bmfonts_; }

    /// The cached texture of an image path relative to "res/"; null (and a line) when missing.
    std::shared_ptr<gfx::Texture> texture(const std::string& path);
    /// Whether "res/" + path exists in the resource directory.
    bool resourceExists(const std::string& path) const;
    MgrTuiDeps& deps() { return deps_; }
    /// The options of the label `id` of layout `name` as it would be built with no parent (sizes
    /// against the screen), without building anything; nothing when the layout has no such label.
    std::optional<LabelOptions> labelOptionsOf(std::string_view name, std::string_view id);

  private:
    friend class TuiButton;
    std::shared_ptr<const nlohmann::json> readLayout(std::string_view name, bool noCache);
    void skip(const nlohmann::json& data, const std::string& reason) const;
    LabelOptions labelOptions(const nlohmann::json& data, double w, double h) const;
    std::string labelFont(const nlohmann::json& data) const;
    void applyParticles(TuiElement& root);
    void applySprites(TuiElement& root, const TuiContextPtr& ctx);
    void setTearDown(TuiElement& root);
    /// A platform image button for a layout button; with pressOffset, presses move `owner`.
    gfx::DisplayObject* makeButton(TuiButton& owner, const std::string& id, const std::string& normal,
                                   const std::string& over, bool pressOffset, const TuiContextPtr& ctx);
    std::unique_ptr<TuiElement> embed(const nlohmann::json& data, TuiElement* parent,
                                      const TuiContextPtr& ctx, std::unique_ptr<UiGroup> holder,
                                      const char* kind);

    MgrTuiDeps deps_;
    std::unique_ptr<bmfont::FontRegistry> bmfonts_;
};

} // namespace bm
