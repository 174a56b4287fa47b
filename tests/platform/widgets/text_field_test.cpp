/*
 * Taps, types and presses keys through a Platform and checks the text, caret, focus and events of
 * the TextFields on its stage. The listener set in make() turns each event into one string in a
 * shared vector, so a test can compare a whole session, across several fields too. The platform
 * passes typed text to its focused field, so a test has to tap the field or call setFocused(true)
 * before type() has any effect. Two tests build a second platform, one to replay a recording and
 * one to show that focus is kept per platform.
 */
#include "platform/widgets/text_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/platform.h"
#include "platform/display/renderer.h"
#include "platform/display/text.h"

namespace bm::widgets {
namespace {

class FieldTest : public ::testing::Test {
  protected:
    std::unique_ptr<app::Platform> p = app::createPlatform(app::PlatformOptions{});
    std::shared_ptr<gfx::Font> font = gfx::Font::open(std::string(BM_SOURCE_DIR) + "/res/font/IPix.ttf", 16);
    std::vector<std::string> events;

    TextField* make(TextFieldOptions o = {}, double x = 160, double y = 100) {
        o.font = font;
        // An entry is phase:text, plus +newText when something was inserted: typing ab after 成语
        // gives "editing:成语ab+ab", while a deletion gives only "editing:成ab".
        o.listener = [this](const InputEvent& e) {
            events.push_back(std::string(toString(e.phase)) + ":" + e.text +
                             (e.newText.empty() ? "" : "+" + e.newText));
        };
        auto* f = p->stage().insert(TextField::create(*p, o));
        f->x = x;
        f->y = y;
        return f;
    }

    // Types text the way the window backend hands it on.
    void type(const char* utf8) { p->textInput(utf8); }
};

TEST_F(FieldTest, TapFocusesAndStartsTextInputThenTypingEdits) {
    auto* f = make();
    ASSERT_TRUE(font);
    type("x"); // not focused yet: ignored
    EXPECT_EQ(f->text(), "");
    p->tap(160, 100);
    EXPECT_TRUE(f->isFocused());
    EXPECT_TRUE(p->textInputActive());
    EXPECT_EQ(p->focusedField(), f);
    type("成语");
    type("ab");
    EXPECT_EQ(f->text(), "成语ab");
    // The caret counts characters, not bytes: 成语ab is 8 bytes in UTF-8 but 4 characters.
    EXPECT_EQ(f->caret(), 4u);
    p->key("left", app::KeyPhase::Down);
    p->key("left", app::KeyPhase::Down);
    p->key("backspace", app::KeyPhase::Down); // removes 语 whole
    EXPECT_EQ(f->text(), "成ab");
    type("中");
    EXPECT_EQ(f->text(), "成中ab");
    p->key("end", app::KeyPhase::Down);
    p->key("delete", app::KeyPhase::Down); // nothing after the caret
    p->key("enter", app::KeyPhase::Down);
    f->setFocused(false);
    EXPECT_FALSE(p->textInputActive());
    EXPECT_EQ(events,
              (std::vector<std::string>{"began:", "editing:成语+成语", "editing:成语ab+ab", "editing:成ab",
                                        "editing:成中ab+中", "submitted:成中ab", "ended:成中ab"}));
}

TEST_F(FieldTest, RecordedTypingReplaysToTheSameText) {
    auto* f = make();
    p->startRecording();
    p->tap(160, 100);
    p->step();
    type("一尘");
    p->step(2);
    p->key("backspace", app::KeyPhase::Down);
    type("不染");
    auto records = p->stopRecording();
    EXPECT_EQ(f->text(), "一不染");

    auto q = app::createPlatform(app::PlatformOptions{});
    TextFieldOptions o;
    o.font = font;
    auto* g = q->stage().insert(TextField::create(*q, o));
    g->x = 160;
    g->y = 100;
    q->replay(records);
    // The recording spans three frames, so five steps play all of it.
    q->step(5);
    EXPECT_EQ(g->text(), "一不染");
    g->setFocused(false);
}

TEST_F(FieldTest, ControlCharactersAndTheLengthLimitAreKeptOut) {
    auto* f = make({.maxLength = 3});
    f->setFocused(true);
    f->insertText("a\nb\tc");
    EXPECT_EQ(f->text(), "abc");
    f->insertText("d");
    EXPECT_EQ(f->text(), "abc");
    f->setText("");
    // The limit counts characters as well: three of the four fit, though they take 9 bytes.
    f->insertText("一二三四");
    EXPECT_EQ(f->text(), "一二三");
    // setText() drops control characters too but does not cut to maxLength: nine characters stay
    // with a limit of 3.
    f->setText("line\nbreak");
    EXPECT_EQ(f->text(), "linebreak");
}

TEST_F(FieldTest, FocusMovesBetweenFieldsAndKeysGoOnlyToTheFocusedOne) {
    auto* a = make({}, 160, 100);
    auto* b = make({}, 160, 200);
    p->tap(160, 100);
    p->tap(160, 200);
    EXPECT_FALSE(a->isFocused());
    EXPECT_TRUE(b->isFocused());
    type("z");
    EXPECT_EQ(a->text(), "");
    EXPECT_EQ(b->text(), "z");
    // The first field's "ended" comes before the second one's "began".
    EXPECT_EQ(events, (std::vector<std::string>{"began:", "ended:", "began:", "editing:z+z"}));
    // Keys the field has no use for go on to other listeners.
    bool other = false;
    p->addKeyListener([&](const app::KeyEvent&) { return other = true; });
    p->key("f1", app::KeyPhase::Down);
    EXPECT_TRUE(other);
    // Removing the focused field must also clear the platform's focus, or focusedField() would
    // point to a destroyed object.
    b->removeSelf();
    EXPECT_EQ(p->focusedField(), nullptr);
    EXPECT_FALSE(p->textInputActive());
}

TEST_F(FieldTest, TwoPlatformsInOneProcessKeepTheirOwnFocusAndText) {
    auto* a = make();
    auto other = app::createPlatform(app::PlatformOptions{});
    TextFieldOptions o;
    o.font = font;
    auto* b = other->stage().insert(TextField::create(*other, o));
    b->x = 160;
    b->y = 100;
    a->setFocused(true);
    b->setFocused(true); // focusing on one platform takes nothing from the other
    EXPECT_TRUE(a->isFocused());
    EXPECT_EQ(p->focusedField(), a);
    EXPECT_EQ(other->focusedField(), b);
    type("p");
    other->textInput("q");
    EXPECT_EQ(a->text(), "p");
    EXPECT_EQ(b->text(), "q");
    b->removeSelf();
    EXPECT_EQ(other->focusedField(), nullptr);
    EXPECT_FALSE(other->textInputActive());
    EXPECT_TRUE(p->textInputActive());
    EXPECT_EQ(p->focusedField(), a);
}

TEST_F(FieldTest, LongTextScrollsToKeepTheCaretInsideTheBox) {
    auto* f = make({.width = 80, .height = 24, .textColor = {1, 1, 1, 1}, .backgroundColor = {0, 0, 0.5, 1}});
    f->setFocused(true);
    f->insertText("a rather long line of text");
    const gfx::Text& t = f->textObject();
    // Coordinates are relative to the field's centre, so a box 80 wide runs from -40 to 40.
    double right = t.x + t.measuredWidth();
    EXPECT_LE(right, 40.0 + 1e-9); // its end, where the caret is, lies inside the box
    EXPECT_LT(t.x, -40.0);         // so its start has moved out on the left
    auto r = gfx::Renderer::createOffscreen(320, 200);
    r->renderFrame(p->stage(), std::string(BM_TEST_BINARY_DIR) + "/text_field.png");
    // The box covers x from 120 to 200 on the stage, so 118 and 202 lie just outside it.
    EXPECT_EQ(r->pixelAt(118, 100), 0x000000FFu); // outside the box nothing is drawn
    EXPECT_EQ(r->pixelAt(202, 100), 0x000000FFu);
    int lit = 0;
    // The top byte is red: the background has none and the text is white, so a value above 0xC0
    // counts only text pixels.
    for (int x = 121; x < 200; ++x)
        for (int y = 89; y < 112; ++y)
            if ((r->pixelAt(x, y) >> 24) > 0xC0) ++lit;
    EXPECT_GT(lit, 20);
}

} // namespace
} // namespace bm::widgets
