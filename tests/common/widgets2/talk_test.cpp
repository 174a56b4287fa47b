#include <cmath>
#include <vector>

#include "platform/display/image.h"
#include "platform/display/text.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/widgets/ui_talk.h"
#include "tests/common/widgets2/widgets2_fixture.h"

namespace bm {
namespace {

class TalkTest : public testing::WidgetsTest {
  protected:
    TalkOptions options(const std::string& text) {
        TalkOptions o;
        o.text = text;
        o.bgPng = "res/images/pnl_white.png";
        o.pointingPng = "res/images/pnl_white_point.png";
        o.font = "res/font/IPix.ttf";
        o.fontSize = 12;
        o.fontColor = std::vector<double>{0, 0, 0, 255};
        return o;
    }
    UiTalk* make(TalkOptions o) {
        TalkDeps d{te, res, tree.fs(), fonts, &audio, ""};
        auto t = UiTalk::create(d, std::move(o));
        if (!t) return nullptr;
        t->x = 160;
        t->y = 240;
        return platform->stage().insert(std::move(t));
    }
    static int chars(const std::string& s) { return static_cast<int>(TinyUtils::utf8_str2Tab(s).size()); }
};

TEST_F(TalkTest, TypesOneCharacterPerPeriodWithASoundEachAndReportsAfterTheWait) {
    int finished = 0;
    double finishedAt = -1;
    auto o = options("一心一意");
    o.waitToFinish = 2000;
    o.onTextFinished = [&](UiTalk&) {
        ++finished;
        finishedAt = now();
    };
    UiTalk* t = make(std::move(o));
    ASSERT_TRUE(t);
    advance(100);
    const double t0 = now();
    ASSERT_TRUE(t->start(100));
    EXPECT_EQ(t->currentText, "一"); // the first character at once
    EXPECT_EQ(t->taskSpend, 2400);

    // Every frame shows 1 + floor(elapsed / 100) characters, at most four.
    while (now() < t0 + 2400 - 1e-6) {
        platform->step();
        const int want = std::min(4, 1 + static_cast<int>(std::floor((now() - t0 + 1e-9) / 100)));
        ASSERT_EQ(chars(t->currentText), want) << "at " << now() - t0;
        ASSERT_EQ(t->lblText->text(), t->currentText);
    }
    EXPECT_EQ(t->currentText, "一心一意");
    EXPECT_EQ(soundCount("talk"), 4);
    // A period ends only strictly after its end: the frame at exactly 2400 ms does not report.
    EXPECT_EQ(finished, 0);
    platform->step();
    EXPECT_EQ(finished, 1);
    EXPECT_NEAR(finishedAt - t0, 2400 + 1000.0 / 60, 1e-6);
    EXPECT_FALSE(t->isTyping());
    advance(500);
    EXPECT_EQ(finished, 1);
}

TEST_F(TalkTest, HalfwayThroughTypingShowsHalfTheText) {
    UiTalk* t = make(options("画龙点睛"));
    ASSERT_TRUE(t);
    t->start(100);
    advance(150);
    EXPECT_EQ(t->currentText, "画龙");
    EXPECT_EQ(t->lastTextCount, 2);
}

TEST_F(TalkTest, FrameFollowsTheText) {
    // One line: the bubble widens with every character and keeps one line's height.
    UiTalk* line = make(options("守株待兔"));
    ASSERT_TRUE(line);
    line->start(100);
    std::vector<double> widths{line->boxWidth};
    for (int i = 0; i < 3; ++i) {
        advance(100);
        widths.push_back(line->boxWidth);
    }
    for (std::size_t i = 1; i < widths.size(); ++i)
        EXPECT_GT(widths[i], widths[i - 1]) << i;
    EXPECT_DOUBLE_EQ(line->boxWidth, line->lblText->width() + line->insetL + line->insetR);
    EXPECT_DOUBLE_EQ(line->boxHeight, line->lblText->height() + line->insetT + line->insetB);

    // A wrap width: the width stays, the height grows once a line wraps.
    auto o = options("一二三四五六七八九十");
    o.width = 40;
    UiTalk* wrapped = make(std::move(o));
    ASSERT_TRUE(wrapped);
    wrapped->start(50);
    const double w0 = wrapped->boxWidth, h0 = wrapped->boxHeight;
    EXPECT_DOUBLE_EQ(w0, 40 + wrapped->insetL + wrapped->insetR);
    advance(500);
    EXPECT_EQ(wrapped->currentText, "一二三四五六七八九十");
    EXPECT_DOUBLE_EQ(wrapped->boxWidth, w0);
    EXPECT_GT(wrapped->boxHeight, h0);
}

TEST_F(TalkTest, BubbleSitsCentredOverThePointerShiftedByOffx) {
    auto o = options("好");
    o.offx = 10;
    UiTalk* t = make(std::move(o));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->boxWidth, 20);
    EXPECT_EQ(t->boxHeight, 20);
    t->setFrameSize(100, 40);
    // Pointer 12 x 14: its centre at x 0 and half its width above the origin.
    const Bounds p = t->pointingPng->contentBounds();
    EXPECT_DOUBLE_EQ((p.xMin + p.xMax) / 2, 160);
    EXPECT_DOUBLE_EQ((p.yMin + p.yMax) / 2, 240 - 6);
    // The panel spans x -50+10 .. 50+10 and its bottom edge is (14 - 2) / 2 above the origin.
    const Bounds tl = t->obj_tl->contentBounds(), br = t->obj_br->contentBounds();
    EXPECT_DOUBLE_EQ(tl.xMin, 160 - 40);
    EXPECT_DOUBLE_EQ(br.xMax, 160 + 60);
    EXPECT_DOUBLE_EQ(br.yMax, 240 - 6);
    EXPECT_DOUBLE_EQ(tl.yMin, 240 - 6 - 40);
    // Corners keep the slice size (a third of the 24 x 24 image); the centre stretches.
    EXPECT_DOUBLE_EQ(tl.xMax - tl.xMin, 8);
    const Bounds cc = t->obj_cc->contentBounds();
    EXPECT_DOUBLE_EQ(cc.xMax - cc.xMin, 100 - 16);
    EXPECT_DOUBLE_EQ(cc.yMax - cc.yMin, 40 - 16);
    // The text stands on the centre piece's centre, in front of it; the pointer is in front of all.
    const Bounds tx = t->lblText->contentBounds();
    EXPECT_NEAR((tx.xMin + tx.xMax) / 2, (cc.xMin + cc.xMax) / 2, 0.5);
    EXPECT_NEAR((tx.yMin + tx.yMax) / 2, (cc.yMin + cc.yMax) / 2, 0.5);
    EXPECT_EQ(t->child(t->numChildren() - 1), t->pointingPng);
    EXPECT_EQ(t->frame->child(t->frame->numChildren() - 1), t->lblText);
}

TEST_F(TalkTest, StartAgainRestartsAndFinishShowsAllAtOnce) {
    int finished = 0;
    auto o = options("亡羊补牢");
    o.waitToFinish = 300;
    o.onTextFinished = [&](UiTalk&) { ++finished; };
    UiTalk* t = make(std::move(o));
    ASSERT_TRUE(t);
    t->start(100);
    advance(250);
    EXPECT_EQ(t->currentText, "亡羊补");
    const int tasksBefore = te.size();

    // A second start drops the running task and begins at the first character.
    EXPECT_TRUE(t->setText("对牛弹琴"));
    t->start(100);
    EXPECT_EQ(t->currentText, "对");
    advance(50);
    EXPECT_EQ(t->currentText, "对");
    EXPECT_EQ(te.size(), tasksBefore);

    // finish: the whole text now, the end reported once, the size kept.
    const double w = t->boxWidth, h = t->boxHeight;
    t->finish();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(t->lblText->text(), "对牛弹琴");
    EXPECT_EQ(t->boxWidth, w);
    EXPECT_EQ(t->boxHeight, h);
    EXPECT_FALSE(t->isTyping());
    advance(1000);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(te.size(), 0);
    t->finish(); // not typing: nothing
    EXPECT_EQ(finished, 1);
}

TEST_F(TalkTest, RefusesEmptyTextAndMissingImages) {
    UiTalk* t = make(options(""));
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->start(100));
    EXPECT_FALSE(t->setText(""));
    EXPECT_FALSE(t->isTyping());
    EXPECT_TRUE(t->setText("马到成功"));
    EXPECT_EQ(t->lblText->text(), ""); // setText only stores: the next start types it
    EXPECT_TRUE(t->start());
    EXPECT_EQ(t->currentText, "马");

    auto o = options("x");
    o.bgPng = "res/images/no_such.png";
    EXPECT_EQ(make(std::move(o)), nullptr);
}

TEST_F(TalkTest, EndCallbackMayTypeTheNextText) {
    // The main menu's use: each end gives the bubble a new idiom and starts again.
    const std::vector<std::string> idioms = {"一帆风顺", "二龙戏珠", "三羊开泰"};
    std::size_t next = 1;
    std::vector<std::string> typed;
    auto o = options(idioms[0]);
    o.waitToFinish = 200;
    o.onTextFinished = [&](UiTalk& b) {
        typed.push_back(b.currentText);
        if (next < idioms.size()) {
            b.setText(idioms[next++]);
            b.start(50);
        }
    };
    UiTalk* t = make(std::move(o));
    ASSERT_TRUE(t);
    t->start(50);
    advance(3 * 420);
    EXPECT_EQ(typed, idioms);
    EXPECT_FALSE(t->isTyping());
}

TEST_F(TalkTest, OwnerMayClearAndRemoveTheBubbleFromItsEndOrMidTyping) {
    // The battle's use: the follow-up clears and removes the bubble from inside the callback.
    int followUps = 0;
    auto o = options("百发百中");
    o.onTextFinished = [&](UiTalk& b) {
        ++followUps;
        b.clear();
        b.removeSelf();
    };
    UiTalk* t = make(std::move(o));
    ASSERT_TRUE(t);
    t->start(20);
    advance(200);
    EXPECT_EQ(followUps, 1);
    EXPECT_EQ(platform->stage().numChildren(), 3); // the platform's own three layers

    // Removed while typing: its task is closed with it.
    UiTalk* u = make(options("一石二鸟"));
    u->start(100);
    advance(50);
    u->removeSelf();
    advance(1000);
    EXPECT_EQ(te.getActualTaskCount(), 0);
}

} // namespace
} // namespace bm
