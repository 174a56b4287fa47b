// The learning records in a real settings store: the Leitner walk of the review list, its cap, the
// draw of due idioms on a fixed seed, and the records surviving a reload and going with a reset.
#include "src/game/data/learn_store.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "platform/core/random.h"
#include "src/common/frame/mgr_settings.h"
#include "tests/common/frame/frame_fixture.h"

namespace bm::game {
namespace {

struct LearnStoreTest : ::testing::Test {
    std::unique_ptr<Cfg> cfg = testing::makeCfg({{"settings_compressed", "false"}});
    testing::TempTree tree;
    std::unique_ptr<MgrSettings> settings = open();

    std::unique_ptr<MgrSettings> open() {
        auto s = std::make_unique<MgrSettings>(tree.fs(), *cfg, "device-1", nullptr);
        s->load();
        return s;
    }
    std::optional<ReviewEntry> entry(const std::string& word) {
        for (const auto& r : LearnStore(*settings).reviewList())
            if (r.word == word) return r;
        return std::nullopt;
    }
};

TEST_F(LearnStoreTest, MissedIdiomClimbsTheBoxesAndRetires) {
    LearnStore learn(*settings);
    learn.recordAnswer("一心一意", false); // answer 1
    ASSERT_TRUE(entry("一心一意"));
    EXPECT_EQ(entry("一心一意")->box, 0);
    EXPECT_EQ(entry("一心一意")->due, 2); // box 0: one further answer
    EXPECT_TRUE(learn.due().empty());
    learn.recordAnswer("画蛇添足", true); // answer 2: a right answer of an unlisted idiom lists nothing
    EXPECT_EQ(learn.due(), std::vector<std::string>{"一心一意"});
    EXPECT_FALSE(entry("画蛇添足"));

    // Right in box k moves to k+1, due 2^(k+1) answers later; right in the last box retires it.
    struct Step {
        bool right;
        int box;
        long long dueIn;
    };
    const Step steps[] = {{true, 1, 2}, {true, 2, 4}, {false, 0, 1}, {true, 1, 2},
                          {true, 2, 4}, {true, 3, 8}, {true, 4, 16}};
    for (const auto& s : steps) {
        learn.recordAnswer("一心一意", s.right);
        auto e = entry("一心一意");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->box, s.box);
        EXPECT_EQ(e->due, learn.asked() + s.dueIn);
        EXPECT_EQ(LearnStore::mastery(*learn.history("一心一意")),
                  s.box >= 2 ? Mastery::Known : Mastery::Learning);
    }
    learn.recordAnswer("一心一意", true);
    EXPECT_FALSE(entry("一心一意"));
    auto h = learn.history("一心一意");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->right, 7);
    EXPECT_EQ(h->wrong, 2);
    EXPECT_EQ(h->box, -1);
    EXPECT_TRUE(h->retired);
    EXPECT_EQ(LearnStore::mastery(*h), Mastery::Mastered);
}

TEST_F(LearnStoreTest, ListKeepsTheNewestFiveHundred) {
    LearnStore learn(*settings);
    for (int i = 0; i < 503; ++i)
        learn.recordAnswer("w" + std::to_string(i), false);
    auto list = learn.reviewList();
    ASSERT_EQ(list.size(), LearnStore::kMaxReview);
    EXPECT_EQ(list.front().word, "w3");
    EXPECT_EQ(list.back().word, "w502");
    // A miss of a listed idiom keeps its place (no duplicate).
    learn.recordAnswer("w3", false);
    EXPECT_EQ(learn.reviewList().size(), LearnStore::kMaxReview);
    EXPECT_EQ(learn.reviewList().front().word, "w3");
    // The history keeps every idiom met, most recent first.
    auto met = learn.idiomsMet();
    EXPECT_EQ(met.size(), 503u);
    EXPECT_EQ(met.front().word, "w3");
    EXPECT_EQ(met.front().wrong, 2);
}

TEST_F(LearnStoreTest, DrawsADueIdiomOneTimeInThree) {
    LearnStore learn(*settings);
    Random rnd(42);
    Random same(42);
    // Nothing due: nothing drawn and the generator untouched.
    EXPECT_FALSE(learn.drawReview(rnd));
    EXPECT_EQ(rnd.bits(), same.bits());

    learn.recordAnswer("甲", false);
    learn.recordAnswer("乙", false);
    learn.recordAnswer("丙", true); // both due now
    int drawn = 0, a = 0;
    constexpr int kDraws = 3000;
    for (int i = 0; i < kDraws; ++i)
        if (auto w = learn.drawReview(rnd)) {
            ++drawn;
            a += *w == "甲";
            EXPECT_TRUE(*w == "甲" || *w == "乙");
        }
    EXPECT_NEAR(drawn / double(kDraws), 1.0 / 3, 0.04);
    EXPECT_NEAR(a / double(drawn), 0.5, 0.06);
}

TEST_F(LearnStoreTest, RecordsSurviveAReloadGoWithTheResetAndToleratesDamage) {
    {
        LearnStore learn(*settings);
        learn.recordAnswer("一心一意", false);
        learn.recordAnswer("画蛇添足", true);
    }
    settings.reset(); // the last answer's write is still on its way: the destructor finishes it
    settings = open();
    LearnStore learn(*settings);
    EXPECT_EQ(learn.asked(), 2);
    ASSERT_EQ(learn.idiomsMet().size(), 2u);
    EXPECT_EQ(learn.idiomsMet().front().word, "画蛇添足");
    EXPECT_EQ(learn.idiomsMet().back().box, 0);

    // Damaged records: wrong shapes read as empty, bad entries are skipped.
    settings->setJson(LearnStore::kReviewKey,
                      nlohmann::json::parse(R"([7, ["好", "x", 3], [], ["坏", 9, 1]])"));
    settings->setJson(LearnStore::kHistoryKey, nlohmann::json("broken"));
    auto list = learn.reviewList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].box, 0);
    EXPECT_EQ(list[1].box, LearnStore::kBoxes - 1);
    EXPECT_TRUE(learn.idiomsMet().empty());
    learn.recordAnswer("好", true);
    EXPECT_EQ(learn.history("好")->right, 1);
    // Numbers past every range are clamped, not cast (undefined for a double that does not fit).
    settings->setJson(LearnStore::kHistoryKey, nlohmann::json::parse(R"({"好": [1e300, -1e300, 1e300, 1]})"));
    settings->setJson(LearnStore::kReviewKey, nlohmann::json::parse(R"([["好", 1e300, -1e300]])"));
    settings->set(LearnStore::kAskedKey, Value(1e300));
    ASSERT_TRUE(learn.history("好"));
    EXPECT_EQ(learn.history("好")->right, std::numeric_limits<int>::max());
    EXPECT_EQ(learn.history("好")->wrong, std::numeric_limits<int>::min());
    EXPECT_EQ(learn.history("好")->lastSeen, std::numeric_limits<long long>::max());
    ASSERT_EQ(learn.reviewList().size(), 1u);
    EXPECT_EQ(learn.reviewList()[0].box, LearnStore::kBoxes - 1);
    EXPECT_EQ(learn.reviewList()[0].due, std::numeric_limits<long long>::min());
    EXPECT_EQ(learn.asked(), std::numeric_limits<long long>::max());

    settings->clear();
    EXPECT_TRUE(learn.idiomsMet().empty());
    EXPECT_TRUE(learn.reviewList().empty());
    EXPECT_EQ(learn.asked(), 0);
}

} // namespace
} // namespace bm::game
