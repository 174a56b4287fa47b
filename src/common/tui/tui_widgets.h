#pragma once
// The element kinds of layout files: what each draws and the operations it adds for screens.
// The layout loader (mgr_tui) builds them; screens find them with tui_all<T>(id).
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/display/image.h"
#include "src/common/frame/value.h"
#include "src/common/tasks/transitionSP.h"
#include "src/common/tui/tui_element.h"

namespace bm::widgets {
class ImageButton;
class ScrollView;
class TextField;
} // namespace bm::widgets
namespace bm::bmfont {
class BitmapText;
}

namespace bm {

class MgrTui;

/// A layout group (kinds "group" and "tui"): a box with an origin inside it, nothing of its own.
class UiGroup : public TuiElementOf<gfx::Group> {
  public:
    UiGroup() { isTuiGroup = true; }
};

/// A new layout group, origin at the bottom-left corner of a 0 x 0 box, at (0, 0).
std::unique_ptr<UiGroup> newGroup();
/// Makes an element a layout group afresh: a 0 x 0 box, origin at its bottom-left corner.
void setupGroup(TuiElement& e);

/// Kind "sprite": a plain image whose box is its size.
class TuiImage : public TuiElementOf<gfx::Image> {
  public:
    /// An element showing what `img` shows (the same texture or sheet frame); null for a bad image.
    static std::unique_ptr<TuiImage> from(const gfx::Image& img);

  private:
    TuiImage() = default;
};

/// Kind "spritegroup" (a "sprite" with children): the image centred on the group origin.
class TuiSpriteGroup : public UiGroup {
  public:
    gfx::Image* obj_bg() const { return bg.get(); }
    gfx::Handle<gfx::Image> bg;

  protected:
    void releaseContents() override;
};

/// Kind "scale9sprite": nine pieces of one image; corners keep their size, edges and centre stretch.
class TuiScale9 : public UiGroup {
  public:
    /// Pieces top-left to bottom-right: tl, tc, tr, cl, cc, cr, bl, bc, br.
    enum Piece { TL, TC, TR, CL, CC, CR, BL, BC, BR };
    gfx::Image* piece(Piece p) const;
    gfx::Image* obj_tl() const { return piece(TL); }
    gfx::Image* obj_tc() const { return piece(TC); }
    gfx::Image* obj_tr() const { return piece(TR); }
    gfx::Image* obj_cl() const { return piece(CL); }
    gfx::Image* obj_cc() const { return piece(CC); }
    gfx::Image* obj_cr() const { return piece(CR); }
    gfx::Image* obj_bl() const { return piece(BL); }
    gfx::Image* obj_bc() const { return piece(BC); }
    gfx::Image* obj_br() const { return piece(BR); }

    /// Current panel size.
    double boxWidth = 0, boxHeight = 0;
    /// Resizes the panel (at least two thirds of the image each way); the layout box is unchanged.
    void setBoxSize(double w, double h);

    /// Image size and insets in pixels (after the "0 means a third" rule).
    int imageW = 0, imageH = 0, insetL = 0, insetR = 0, insetT = 0, insetB = 0;
    std::array<gfx::Handle<gfx::Image>, 9> pieces;

  protected:
    void releaseContents() override;
};

/// Kind "rect": a filled rectangle drawn from the position rightwards and upwards.
class TuiRect : public UiGroup {
  public:
    gfx::DisplayObject* rect() const { return bg.get(); }
    gfx::Handle<> bg;
};

/// Kind "button": a platform image button; presses move the element down by 2 and back.
class TuiButton : public UiGroup {
  public:
    explicit TuiButton(MgrTui& mgr) : mgr_(mgr) {}
    ~TuiButton() override;

    widgets::ImageButton* button() const;
    bool _enabled = true;
    std::optional<bool> lastEnabled;
    /// The running enable animation, or null.
    transitionSP::TransitionPtr enabledAni;

    bool getEnabled() const { return _enabled; }
    /// Enabled: full colour, no filter on the "sprite" elements inside. Disabled: the button tinted
    /// to half brightness, those sprites greyed, touches ignored. Opacity is not touched.
    void setEnabled(bool on);
    void restoreEnabled();
    /// setEnabled, and a pop animation when enabling (none while one runs); disabling sets the
    /// opacity to 0.5 at once.
    void setEnabledAni(bool on);
    /// Replaces the platform button by one of these images ("res/" + path; pressed: the normal
    /// image when empty or missing), sent behind the other contents. Its events go to the listener
    /// without the press offset. False (nothing changed) when the normal image cannot be loaded.
    bool changeButtonImage(const std::string& imagePath, const std::string& overPath = "");

    gfx::Handle<widgets::ImageButton> buttonHandle;

  private:
    friend class MgrTui;
    MgrTui& mgr_;
    bool held_ = false; ///< a press moved the element down and has not ended yet
};

/// Kind "labelbmf": a bitmap-font text, vertically centred on the position and placed along x by
/// the element's anchor.
class TuiLabelBMF : public UiGroup {
  public:
    bmfont::BitmapText* bmfText() const;
    /// Sets the text (and the wrap width when given) and aligns it.
    void setText(const std::string& text, std::optional<double> wrapWidth = {});
    std::string getText() const;
    /// Width of the widest line.
    double getTextWidth() const;
    /// As for text labels; the template is the text at the first call.
    void setTextParams(const std::vector<Value>& values);

    std::optional<std::string> _orgText;
    gfx::Handle<bmfont::BitmapText> text;

  protected:
    void releaseContents() override;
};

/// Kind "scrollview": a platform scroll view over the box, showing an embedded layout.
class TuiScrollView : public UiGroup {
  public:
    widgets::ScrollView* view() const;
    /// The embedded layout element inside the view.
    TuiElement* contentElement() const;
    gfx::Handle<widgets::ScrollView> viewHandle;
    gfx::Handle<> contentHandle;
};

/// Kind "inputtext": a one-line text field over the box.
class TuiInputText : public UiGroup {
  public:
    widgets::TextField* field() const;
    gfx::Handle<widgets::TextField> fieldHandle;
};

} // namespace bm
