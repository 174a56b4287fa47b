// The one reader of JSON record fields: which members count as missing, as numbers, texts, flags.
#include "src/common/frame/json_fields.h"

#include <gtest/gtest.h>

namespace {

using bm::jsonf::json;
namespace jf = bm::jsonf;

TEST(JsonFields, NullMissingAndNonObjectsReadAsAbsent) {
    const json rec = json::parse(R"({"n": 2.5, "z": null, "s": " 12 ", "t": "x", "b": true, "big": 1e20})");
    // A stored null and a missing key look the same to callers, so both fall back to defaults.
    EXPECT_EQ(jf::member(rec, "z"), nullptr);
    EXPECT_EQ(jf::member(rec, "nope"), nullptr);
    EXPECT_EQ(jf::member(json::array({1, 2}), "n"), nullptr); // not an object: no throw, no member
    EXPECT_EQ(jf::member(json(5), "n"), nullptr);

    struct Case {
        const char* key;
        std::optional<double> number, numberOrText;
        std::optional<std::string> text;
        bool flagWithFalse;
    };
    // number() takes only real JSON numbers, while numberOrText() also reads text, so " 12 " gives
    // nothing with the first and 12 with the second. Numbers can be read as text, but booleans
    // cannot, and only "b" counts as a set flag.
    for (const Case& c :
         {Case{"n", 2.5, 2.5, "2.5", false}, Case{"z", {}, {}, {}, false}, Case{"s", {}, 12, " 12 ", false},
          Case{"t", {}, {}, "x", false}, Case{"b", {}, {}, {}, true}, Case{"big", 1e20, 1e20, "1e+20", false},
          Case{"nope", {}, {}, {}, false}}) {
        // Adds the key to each failure message, since four checks share this loop body.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(jf::number(rec, c.key), c.number);
        EXPECT_EQ(jf::numberOrText(rec, c.key), c.numberOrText);
        EXPECT_EQ(jf::optText(rec, c.key), c.text);
        EXPECT_EQ(jf::flag(rec, c.key, false), c.flagWithFalse);
    }
    // A member of the wrong type yields the fallback, just like a missing one.
    EXPECT_EQ(jf::num(rec, "t", 7), 7);
    EXPECT_EQ(jf::text(rec, "b", "dflt"), "dflt");
}

} // namespace
