#pragma once
// The character cell `obj_letter` of the idiom row: a display group holding the layout
// "ui_letter.tui" (elements "lblLetter", the character, "sprWrong", the wrong mark, and "sprRight",
// the right mark the colour-blind setting shows).
#include <memory>
#include <string>

#include "platform/display/display_object.h"

namespace bm {
class MgrTui;
class TuiElement;
class UiLabel;
} // namespace bm

namespace bm::game {

class ObjLetter : public gfx::Group {
  public:
    /// A cell showing `character`, not blank. Null (and a debug line) when the layout cannot be built.
    /// `tui` must outlive the cell.
    /// `textScale` enlarges the character inside the cell (the big-text setting); the cell keeps its size.
    static std::unique_ptr<ObjLetter> create(MgrTui& tui, const std::string& character, double textScale = 1);

    /// Places a character in a blank, empty cell and shows it; false (nothing changed) when the cell
    /// is not blank or already holds one.
    bool setOptionLetter(const std::string& character);
    /// Whether the placed character equals the cell's own.
    bool check() const;
    /// Hides the character and empties the cell.
    void hideLetter();
    /// Shows the wrong mark and turns the character and the cell's frame red.
    void setWrong();
    /// Shows the right mark (a tick: unlike the cross in shape, not only in colour).
    void setRight();
    /// Removes the cell (tears its layout down and removes the group from its parent).
    void clear();

    /// The layout's box, for lining cells up.
    double boxWidth() const;
    double boxHeight() const;
    /// The layout root (null once cleared).
    TuiElement* tui() const;

    std::string letter;       ///< the idiom's character at this position
    std::string optionLetter; ///< the character placed; "" while a blank is unfilled
    bool isBlank = false;     ///< set by the battle

  private:
    ObjLetter() = default;
    gfx::Handle<> root_, wrong_, right_;
    gfx::Handle<UiLabel> label_;
};

} // namespace bm::game
