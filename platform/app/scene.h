#pragma once
// Scenes and one overlay by name, with transitions. The manager calls every life-cycle handler
// itself (create, show will/did, hide will/did, destroy); scenes never chain to a base handler.
//
// Requests (gotoScene, showOverlay, hideOverlay) are queued and applied at the start of the next
// frame, one after the other; a request waits while a transition runs.
#include <any>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display/display_object.h"

namespace bm::app {

/// Transition effects. Zoom shrinks the old view to the centre, then grows the new one
/// (each half of the time); Fade fades out, then in; CrossFade does both at once. Slide* move
/// the new view in from the named side's opposite while pushing the old one out; From* bring the
/// new view in over the old one, which stays. For hiding an overlay, From* move it back out
/// to the side it came from.
enum class Effect {
    None,
    Fade,
    CrossFade,
    Zoom,
    SlideUp,
    SlideDown,
    SlideLeft,
    SlideRight,
    FromTop,
    FromBottom,
    FromLeft,
    FromRight
};

/// Effect by name: "none", "fade", "crossFade", "zoomOutIn" (also "zoom"), "slideUp", "slideDown",
/// "slideLeft", "slideRight", "fromTop", "fromBottom", "fromLeft", "fromRight". Unknown names give
/// None and set *ok to false.
Effect effectByName(std::string_view name, bool* ok = nullptr);

enum class ScenePhase { Will, Did };

class Scene;

struct SceneEvent {
    ScenePhase phase = ScenePhase::Will; ///< show and hide only
    gfx::Group* view = nullptr;          ///< the scene's (or overlay's) own group
    const std::any* params = nullptr;    ///< what the request carried (empty any when nothing)
    Scene* parent = nullptr;             ///< overlays: the scene below
};

/// A screen. Derive and override the handlers you need; all default to doing nothing.
class Scene {
  public:
    virtual ~Scene() = default;
    virtual void create(SceneEvent&) {}
    virtual void show(SceneEvent&) {}
    virtual void hide(SceneEvent&) {}
    virtual void destroy(SceneEvent&) {}

    /// The scene's view while it exists (the manager owns it through the stage); else nullptr.
    gfx::Group* view() const { return view_.get(); }
    const std::string& sceneName() const { return name_; }

  private:
    friend class SceneManager;
    gfx::Handle<gfx::Group> view_;
    std::string name_;
};

using SceneFactory = std::function<std::unique_ptr<Scene>()>;

struct SceneOptions {
    Effect effect = Effect::None;
    double time = 500; ///< milliseconds
    std::any params;
};

struct OverlayOptions {
    bool isModal = false; ///< a modal overlay's dim background takes every touch outside it
    Effect effect = Effect::None;
    double time = 500;       ///< milliseconds
    double dimOpacity = 0.6; ///< opacity of the black background, 0..1
    std::any params;
};

class SceneManager {
  public:
    /// Scenes are built in sceneLayer, overlays in overlayLayer; the content size fixes how far
    /// slides travel and where the zoom centre is.
    SceneManager(gfx::Group& sceneLayer, gfx::Group& overlayLayer, double contentWidth, double contentHeight);
    /// Drops every scene without calling handlers (the program is ending).
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    /// Registers (or replaces) the factory that builds the scene or overlay called name.
    void registerScene(const std::string& name, SceneFactory factory);
    bool hasScene(const std::string& name) const { return factories_.count(name) > 0; }

    /// Requests a change of scene; false (and a console line) for an unregistered name.
    /// Going to the scene already current does nothing. An open overlay is removed first.
    bool gotoScene(const std::string& name, SceneOptions options = {});
    bool gotoScene(const std::string& name, Effect effect, double timeMs);
    /// Requests an overlay over the current scene; one that is open is removed first.
    bool showOverlay(const std::string& name, OverlayOptions options = {});
    /// Requests hiding (and destroying) the open overlay.
    void hideOverlay(Effect effect = Effect::None, double timeMs = 500);

    /// "current", "previous" or "overlay": that scene's name, or "" when there is none.
    std::string getSceneName(std::string_view which) const;
    const std::string& currentSceneName() const { return current_; }
    const std::string& previousSceneName() const { return previous_; }
    const std::string& overlayName() const { return overlayName_; }
    /// A live scene (current, kept, or the overlay) by name; nullptr when it has no view now.
    Scene* getScene(const std::string& name) const;
    Scene* currentScene() const;
    Scene* overlay() const;

    /// When on, the scene left behind is destroyed once a new scene has been entered, so every
    /// screen is built afresh. Off by default (left scenes stay hidden and are shown again).
    void setPurgeOnSceneChange(bool on) { purge_ = on; }
    bool purgeOnSceneChange() const { return purge_; }
    /// Destroys a kept scene that is not current; false otherwise.
    bool removeScene(const std::string& name);

    /// True while a transition runs.
    bool isChanging() const { return transition_ != nullptr; }
    bool hasPending() const { return !ops_.empty(); }

    /// Called by the frame loop at the start of every frame with the frame time (milliseconds).
    void update(double nowMs);

  private:
    struct Live {
        std::unique_ptr<Scene> scene;
        gfx::Handle<> container; // overlays: the group holding the dim and the view
        gfx::Handle<> dim;
        double dimOpacity = 0;
        std::any params;
        bool created = false;
    };
    struct Op {
        enum Kind { Goto, Show, Hide } kind = Goto;
        std::string name;
        Effect effect = Effect::None;
        double time = 0;
        std::any params;
        bool isModal = false;
        double dimOpacity = 0;
    };
    struct Transition;

    void apply(Op& op);
    void applyGoto(Op& op);
    void applyShow(Op& op);
    void applyHide(Op& op);
    void removeOverlayNow();
    void destroyLive(Live& l);
    void startTransition(std::unique_ptr<Transition> t);
    void finishTransition();
    SceneEvent event(Live& l, ScenePhase phase, Scene* parent = nullptr);

    gfx::Group& sceneLayer_;
    gfx::Group& overlayLayer_;
    double cw_, ch_;
    double now_ = 0;
    bool purge_ = false;
    std::map<std::string, SceneFactory> factories_;
    std::map<std::string, Live> scenes_;
    std::unique_ptr<Live> overlay_;
    std::string current_, previous_, overlayName_;
    std::deque<Op> ops_;
    std::unique_ptr<Transition> transition_;
};

} // namespace bm::app
