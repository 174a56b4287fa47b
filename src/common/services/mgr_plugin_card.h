#pragma once
// The full-screen advert card the desktop plug-in asks the game to draw: a house advert for this
// game with a countdown and a close button. It sits on the platform's system layer, above every
// scene and overlay, and takes every touch while shown, so no screen below reacts to it.
#include <functional>
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm::app {
class Platform;
}
namespace bm::gfx {
class FontCache;
class Text;
} // namespace bm::gfx

namespace bm {

class AdvertCard {
  public:
    /// Called once when the card goes: true when the countdown ran out, false when closed early.
    using Closed = std::function<void(bool watchedToEnd)>;

    struct Options {
        std::string network; ///< "chartboost", "vungle" or "pangle"
        std::string kind;    ///< "rewarded" or "interstitial"
        int seconds = 5;     ///< countdown length
        gfx::FontCache* fonts = nullptr;
        std::string fontFile;
        std::string logoFile;  ///< the game's icon; drawn when it loads
        std::string closeFile; ///< the close button's picture; a drawn cross otherwise
    };

    AdvertCard(app::Platform& platform, Options options, Closed closed);
    /// Removes the card and stops its countdown without calling `closed`.
    ~AdvertCard();
    AdvertCard(const AdvertCard&) = delete;
    AdvertCard& operator=(const AdvertCard&) = delete;

    /// What a press of the close button does: the card goes on the next frame, closed early
    /// unless the countdown has already run out.
    void pressClose();
    int secondsLeft() const { return left_; }
    const Options& options() const { return o_; }
    /// The close button's centre in content coordinates.
    Point closeButtonCenter() const;
    /// The card's root on the system layer.
    gfx::DisplayObject* root() const { return root_.get(); }

  private:
    void tick();
    void finish(bool watched);
    std::string countdownText() const;

    app::Platform& platform_;
    Options o_;
    Closed closed_;
    gfx::Handle<> root_;
    gfx::Handle<gfx::Text> countdown_;
    gfx::Handle<> close_;
    std::uint64_t timer_ = 0;
    std::uint64_t closeTimer_ = 0;
    int left_ = 0;
    bool done_ = false;
};

} // namespace bm
