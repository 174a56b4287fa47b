#pragma once
// Speech bubbles `ui_talk`: a line of text in a nine-slice bubble over a pointer, typed out one
// character at a time on the task engine with the sound "talk" per character, then held for
// `waitToFinish` milliseconds before the end is reported.
//
// The bubble's origin is the pointer's tip area: the pointer stands at x 0 and the bubble sits
// centred above it (shifted by `offx`). Coordinates are content units, y down.
//
// Ownership: the bubble is a display group; its typing task lives in the engine and is closed and
// removed by `clear`, `finish`, the task's end or the bubble's destruction, so no callback of the
// task reaches a destroyed bubble.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/display_object.h"
#include "src/common/tasks/taskengine.h"

namespace bm::gfx {
class FontCache;
class Image;
class ImageSheet;
class Text;
} // namespace bm::gfx
namespace bm::files {
class FileSystem;
}

namespace bm {

class MgrRes;
class MgrAudio;
class UiTalk;

/// What a bubble needs from the program; everything must outlive the bubble.
struct TalkDeps {
    TaskEngine& te;
    MgrRes& res;
    const files::FileSystem& fs;
    gfx::FontCache& fonts;
    MgrAudio* audio = nullptr; ///< the "talk" sound; none: silent
    /// Font file used when the options name none (or one that cannot be opened).
    std::string systemFont;
};

struct TalkOptions {
    std::string text;
    std::string bgPng;       ///< resource path of the background, "res/images/pnl_white.png"
    std::string pointingPng; ///< resource path of the pointer, "res/images/pnl_white_point.png"
    double offx = 0;         ///< horizontal shift of the bubble relative to the pointer
    std::string font;        ///< font file resource path ("res/font/IPix.ttf"); empty: the system font
    double fontSize = 14;
    std::optional<double> width; ///< wrap width; none: one line
    /// [r, g, b, a], each 0 to 255; none: the platform's default text colour.
    std::optional<std::vector<double>> fontColor;
    double waitToFinish = 0; ///< ms the full text stays before the end is reported
    std::function<void(UiTalk&)> onTextFinished;
};

class UiTalk : public gfx::Group {
  public:
    /// A bubble sized 20 x 20, not typing; null (and a console line) when the background or
    /// pointer image, or every font, cannot be loaded.
    static std::unique_ptr<UiTalk> create(const TalkDeps& deps, TalkOptions options);
    ~UiTalk() override;

    /// Stores the text to type next; false (nothing changed) for "". What is shown stays.
    bool setText(const std::string& text);
    /// Types the current text at msPerChar ms a character, restarting a typing still running;
    /// false when there is no text.
    bool start(double msPerChar = 100);
    /// While typing: stops, shows the whole text at once (size unchanged) and reports the end.
    void finish();
    /// Sizes the bubble to w x h and places it over the pointer.
    void setFrameSize(double w, double h);
    /// Stops the typing and removes the pieces, the frame and the pointer.
    void clear();

    bool isTyping() const { return textTask != nullptr; }

    // ---- Fields ----
    std::string text;                 ///< the current text
    std::vector<std::string> textArr; ///< its UTF-8 characters
    gfx::Image* pointingPng = nullptr;
    std::shared_ptr<gfx::ImageSheet> imagesheet;
    gfx::Group* frame = nullptr; ///< the nine pieces and the text
    /// Pieces top-left to bottom-right.
    gfx::Image* obj_tl = nullptr;
    gfx::Image* obj_tc = nullptr;
    gfx::Image* obj_tr = nullptr;
    gfx::Image* obj_cl = nullptr;
    gfx::Image* obj_cc = nullptr;
    gfx::Image* obj_cr = nullptr;
    gfx::Image* obj_bl = nullptr;
    gfx::Image* obj_bc = nullptr;
    gfx::Image* obj_br = nullptr;
    gfx::Text* lblText = nullptr;
    double boxWidth = 0, boxHeight = 0;
    TaskPtr textTask;
    double taskSpend = 0;  ///< ms of the typing task
    int lastTextCount = 0; ///< characters shown so far
    std::string currentText;
    /// The background's slice insets (a third of its size each, rounded down).
    int insetL = 0, insetR = 0, insetT = 0, insetB = 0;

  private:
    UiTalk(const TalkDeps& deps, TalkOptions options);
    gfx::Image* piece(int i) const;
    void stopTask();
    void step(double elapsed, double msPerChar);
    void ended();

    TaskEngine& te_;
    MgrAudio* audio_;
    TalkOptions opt_;
    gfx::Image* pieces_[9] = {};
    double pointerW_ = 0, pointerH_ = 0;
    double msPerChar_ = 100;
};

} // namespace bm
