// Checks of the shipped dictionary res/db/db.db as the build made it from res/db/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/game/dict/dict_db.h"
#include "src/game/dict/mgr_game_questions.h"
#include "tests/game/dict/dict_fixture.h"

namespace {

using namespace dict_test;

// Each character of an askable idiom that has no `word` row: its blank would get distractors
// of no sound or shape in common with it.
std::vector<std::string> charactersWithoutRow(const std::string& path) {
    auto db = bm::dict::Db::open(path, bm::dict::Db::Mode::ReadOnly);
    if (!db) return {"<cannot open " + path + ">"};
    auto st =
        db->prepare("WITH RECURSIVE pos(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM pos WHERE i < 4) "
                    "SELECT DISTINCT substr(idiom.word, pos.i, 1) AS c FROM idiom, pos "
                    "WHERE idiom.well = 1 AND length(idiom.word) = 4 "
                    "AND NOT EXISTS (SELECT 1 FROM word WHERE word.word = substr(idiom.word, pos.i, 1)) "
                    "ORDER BY c");
    if (!st) return {"<" + db->errorMessage() + ">"};
    std::vector<std::string> out;
    while (st.step() == bm::dict::kRow)
        out.push_back(st.text(0));
    return out;
}

TEST(ShippedDictionary, EveryCharacterOfAnAskableIdiomHasAWordRow) {
    const std::string shipped =
        std::string(BM_TEST_BINARY_DIR) + "/res/db/db.db"; // built into the build tree
    ASSERT_EQ(scalar(shipped, "SELECT count(*) >= 5000 FROM idiom WHERE well = 1 AND length(word) = 4"), "1");
    auto missing = charactersWithoutRow(shipped);
    EXPECT_TRUE(missing.empty()) << missing.size() << " characters, the first " << missing.front();

    // The check itself: an askable idiom whose 意 has no row is caught, an idiom not asked is not.
    TempDir dir;
    execSql(dir / "db.db", "CREATE TABLE idiom(word TEXT, pinyin TEXT, well INTEGER);"
                           "CREATE TABLE word(word TEXT);"
                           "INSERT INTO idiom VALUES ('一心一意', '', 1), ('画蛇添足', '', 0);"
                           "INSERT INTO word VALUES ('一'), ('心');");
    EXPECT_EQ(charactersWithoutRow(dir / "db.db"), std::vector<std::string>{"意"});
}

// Read at every start: a plan that scans the idiom table (explanations and all) or sorts costs
// several milliseconds before the first frame.
TEST(ShippedDictionary, TheAskableIdiomsAreReadFromTheirIndexInRowOrder) {
    auto db =
        bm::dict::Db::open(std::string(BM_TEST_BINARY_DIR) + "/res/db/db.db", bm::dict::Db::Mode::ReadOnly);
    ASSERT_TRUE(db);
    auto st = db->prepare(std::string("EXPLAIN QUERY PLAN ") + bm::mgr_game::Dictionary::kAskableSql);
    ASSERT_TRUE(st) << db->errorMessage();
    std::string plan;
    while (st.step() == bm::dict::kRow)
        plan += st.text(3) + "\n";
    EXPECT_NE(plan.find("INDEX idiom_askable"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

} // namespace
