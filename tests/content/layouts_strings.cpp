// The shipped layouts and string files: every layout is a well-formed tree whose elements carry what
// their kind needs and the ids the screens look up, where the loader really builds them; every
// string the data tables and the screens name is there, references resolve, and the captions that
// replace layout texts keep their placeholders.
#include "content_util.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using content::readBytes;
using content::readJson;
using content::resPath;
using nlohmann::json;

namespace {

/** One element as the loader builds it: its kind, full id and data. */
struct Built {
    std::string kind, fullId;
    const json* data;
};

/** The elements the loader builds from a layout (children only of groups, image groups and
 *  buttons), by id; several elements may share an id. `ignored` collects the ids of children the
 *  loader never builds. */
struct Tree {
    std::shared_ptr<const json> doc;
    std::multimap<std::string, Built> byId;
    std::vector<std::string> ignored;
    std::vector<std::string> problems;
};

void walk(const std::string& file, const json& e, const std::string& path, Tree& t) {
    if (!e.is_object()) {
        t.problems.push_back(path + ": element is not an object");
        return;
    }
    const std::string id = e.value("id", std::string()).empty() ? "unknow" : e.value("id", std::string());
    const std::string kind = e.value("type", std::string());
    const std::string full = path.empty() ? file + "." + id : path + "." + id;
    t.byId.insert({id, {kind, full, &e}});
    if (!e.contains("children")) return;
    const bool built = kind == "group" || kind == "sprite" || kind == "button";
    for (const auto& c : e["children"]) {
        if (!built) {
            t.ignored.push_back(c.value("id", std::string("unknow")) + " under " + full);
            continue;
        }
        // The full id's walk ends at an element with the id "root".
        walk(file, c, id == "root" ? file + "." + id : full, t);
    }
}

Tree load(const std::string& name) {
    Tree t;
    auto j = readJson(resPath(name + ".tui"));
    if (!j) {
        t.problems.push_back("not readable JSON");
        return t;
    }
    t.doc = std::make_shared<const json>(std::move(*j));
    walk(name, *t.doc, "", t);
    return t;
}

std::vector<std::string> layoutNames() {
    std::vector<std::string> out;
    for (const auto& p : content::listFiles(resPath(""), "", ".tui"))
        out.push_back(p.stem().string());
    return out;
}

const std::vector<std::string> kLangFiles = {"lang/lang_default.jsn", "lang/lang_zh.jsn"};

/** The string table of the files, later ones over earlier ones, as the string manager merges them. */
std::map<std::string, std::string> strings(const std::vector<std::string>& files = kLangFiles) {
    std::map<std::string, std::string> out;
    for (const auto& f : files) {
        auto j = readJson(resPath(f));
        if (!j || !j->is_object()) continue;
        for (const auto& [k, v] : j->items())
            if (v.is_string()) out[k] = v.get<std::string>();
    }
    return out;
}

/** "{...}" places of a text. */
std::set<std::string> places(const std::string& s) {
    std::set<std::string> out;
    static const std::regex re("\\{([^}]*)\\}");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        out.insert((*it)[1]);
    return out;
}

bool hasHan(const std::string& s) {
    // Every CJK unified ideograph of the basic plane is three UTF-8 bytes led by E4..E9.
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0xE4 && static_cast<unsigned char>(s[i]) <= 0xE9) return true;
    return false;
}

size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

/** Width and height of a PNG from its header; {0, 0} when the file is no PNG. */
std::pair<int, int> pngSize(const std::string& resName) {
    auto b = readBytes(resPath(resName));
    if (!b || b->size() < 24 || b->compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](size_t o) {
        return (static_cast<unsigned char>((*b)[o]) << 24) | (static_cast<unsigned char>((*b)[o + 1]) << 16) |
               (static_cast<unsigned char>((*b)[o + 2]) << 8) | static_cast<unsigned char>((*b)[o + 3]);
    };
    return {be(16), be(20)};
}

// ---- layouts ----

/** What the screens and objects look up in each layout: "id:kind", or "outer/id:kind" for an
 *  element looked up inside another. */
const std::map<std::string, std::vector<std::string>> kUses = {
    {"scn_splash", {"sprIcon:sprite", "sprIcon2:sprite"}},
    {"scn_level_transit", {"lblCaption:label", "pnl:scale9sprite"}},
    {"scn_mainmenu",
     {"lblVer:label", "btnStart:button", "btnPolicy:button", "btnSettings:button", "btnAchievement:button",
      "btnWebsite:button", "btnSina:button", "btnWechat:button", "btnFacebook:button", "btnTwitter:button",
      "btnEmail:button", "layerBG:group", "layerTitle:group", "layerRole:group", "layerEnergy:group",
      "layerEnergy/lblTimeleft:label"}},
    {"scn_game",
     {"layerBG:group", "layerRole:group", "layerOpponent:group", "layerIdiom:group", "layerOption:group",
      "layerTimeProgress:group", "layerTimeProgress/sprBar:sprite", "layerTimeProgress/sprBG:sprite",
      "btnErase:button"}},
    {"scn_achievement", {"btnQuit:button", "layerList:group", "layerBG:group"}},
    {"pop_settings",
     {"btnClose:button", "btnBGMOff:button", "btnBGMOn:button", "btnSFXOff:button", "btnSFXOn:button",
      "btnConsole:button", "btnRestart:button", "lblVer:label"}},
    {"pop_policy", {"btnYes:button", "btnNo:button", "btnPrivacy:button", "btnPotocol:button"}},
    {"pop_defeat", {"layerMain:group", "btnBack:button", "btnRevival:button"}},
    {"pop_console", {"layerOutput:group", "btnClose:button", "btnHistory:button"}},
    {"ui_letter", {"lblLetter:label", "sprWrong:sprite", "sprRight:sprite"}},
    {"ui_option", {"lblOption:label", "btnOption:button", "pnl:scale9sprite"}},
    {"ui_rolename", {"lblRoleName:label"}},
    {"ui_achievement_item",
     {"lblName:label", "lblDesc:label", "layerIcon:group", "layerPb:group", "layerPb/sprBar:sprite",
      "layerPb/sprBG:sprite", "layerPb/lblCaption:label"}},
    {"ui_defeat_result_title", {"lblText:label"}},
    {"ui_defeat_result_item", {"lblText:label"}},
    {"obj_achievement_tip", {"lblName:label", "layerIcon:group"}},
};

TEST(ShippedLayouts, HoldEveryElementTheScreensLookUpWhereTheLoaderBuildsIt) {
    std::vector<std::string> uses;
    for (const auto& [name, list] : kUses) {
        SCOPED_TRACE(name);
        const Tree t = load(name);
        ASSERT_TRUE(t.problems.empty()) << t.problems.front();
        for (const auto& use : list) {
            const auto colon = use.find(':'), slash = use.find('/');
            const std::string kind = use.substr(colon + 1);
            const std::string id =
                slash == std::string::npos ? use.substr(0, colon) : use.substr(slash + 1, colon - slash - 1);
            const std::string outer = slash == std::string::npos ? "" : use.substr(0, slash);
            auto [b, e] = t.byId.equal_range(id);
            bool found = false;
            for (auto it = b; it != e; ++it) {
                // tui_all finds the first in pre-order, so the first one must be of the right kind.
                const bool inside =
                    outer.empty() || it->second.fullId.find("." + outer + ".") != std::string::npos;
                if (!inside) continue;
                EXPECT_EQ(it->second.kind, kind) << use;
                found = true;
                break;
            }
            EXPECT_TRUE(found) << use;
        }
    }
}

TEST(ShippedLayouts, TheConsoleHasBothLetterSetsAndEverySpecialKey) {
    const Tree t = load("pop_console");
    std::vector<std::string> keys = {"shift", "backspace", "enter", "colon", "slash", "backslant",
                                     "sub",   "comma",     "dot",   "space", "at"};
    for (char c = 'a'; c <= 'z'; ++c) {
        keys.push_back(std::string(1, c));
        keys.push_back(std::string("u_") + c);
    }
    for (const auto& k : keys) {
        auto it = t.byId.find("btn_" + k);
        ASSERT_NE(it, t.byId.end()) << k;
        EXPECT_EQ(it->second.kind, "button") << k;
    }
}

TEST(ShippedLayouts, ElementsCarryWhatTheirKindNeedsAndNameShippedPictures) {
    const std::set<std::string> kinds = {"group", "rect",     "sprite",    "scale9sprite", "button",
                                         "label", "labelbmf", "inputtext", "tui",          "scrollview"};
    auto triple = [](const json& d, const char* key, int maxMode) {
        if (!d.contains(key)) return true;
        const json& v = d[key];
        return v.is_array() && v.size() == 3 && v[0].is_number() && v[1].is_number() &&
               v[2].is_number_integer() && v[2].get<int>() >= 0 && v[2].get<int>() <= maxMode;
    };
    for (const auto& name : layoutNames()) {
        SCOPED_TRACE(name);
        const Tree t = load(name);
        ASSERT_TRUE(t.problems.empty()) << t.problems.front();
        EXPECT_TRUE(t.ignored.empty()) << "never built: " << t.ignored.front();
        for (const auto& [id, b] : t.byId) {
            const json& d = *b.data;
            SCOPED_TRACE(b.fullId);
            ASSERT_TRUE(kinds.count(b.kind)) << "kind \"" << b.kind << "\"";
            EXPECT_TRUE(triple(d, "pos", 5)) << d.value("pos", json()).dump();
            EXPECT_TRUE(triple(d, "boxsize", 4)) << d.value("boxsize", json()).dump();
            EXPECT_TRUE(triple(d, "contentsize", 4)) << d.value("contentsize", json()).dump();
            if (b.kind == "label") {
                EXPECT_TRUE(d.contains("boxsize") && d.contains("anchor"))
                    << "a label needs boxsize and anchor";
                EXPECT_TRUE(d.value("text", std::string()).size() > 0);
            }
            if (b.kind == "labelbmf") {
                EXPECT_TRUE(d.contains("anchor"));
                EXPECT_TRUE(readBytes(resPath(d.value("font", std::string()))))
                    << d.value("font", std::string());
            }
            if (b.kind == "sprite") {
                ASSERT_TRUE(d["image"].is_string());
                EXPECT_NE(pngSize(d["image"].get<std::string>()).first, 0) << d["image"];
            }
            if (b.kind == "scale9sprite") {
                // The panel is cut by the size the file gives: a wrong one slices the picture wrongly.
                const std::string img = d["image"][1].get<std::string>();
                const auto [w, h] = pngSize(img);
                EXPECT_NE(w, 0) << img;
                EXPECT_EQ(d["imagesize"], json({w, h})) << img;
            }
            if (b.kind == "button") {
                const std::string normal = d["imagedefault"][1].get<std::string>();
                EXPECT_NE(pngSize(normal).first, 0) << normal;
                if (d.contains("imageover") && d["imageover"].is_array()) {
                    const std::string over = d["imageover"][1].get<std::string>();
                    EXPECT_EQ(pngSize(over), pngSize(normal)) << over;
                }
            }
        }
    }
}

// ---- strings ----

TEST(ShippedStrings, AreFlatTextsWhoseReferencesAllResolve) {
    for (const char* f : {"lang/lang_default.jsn", "lang/lang_zh.jsn"}) {
        auto j = readJson(resPath(f));
        ASSERT_TRUE(j && j->is_object()) << f;
        for (const auto& [k, v] : j->items())
            EXPECT_TRUE(v.is_string()) << f << ": " << k;
    }
    const auto s = strings();
    for (const auto& [k, v] : s) {
        for (const auto& p : places(v)) {
            // Numbered places are filled by the caller; anything else is a reference to a string.
            if (!p.empty() && p.find_first_not_of("0123456789") == std::string::npos) continue;
            EXPECT_TRUE(s.count(p)) << k << " refers to the missing string \"" << p << "\"";
        }
    }
}

TEST(ShippedStrings, EachFileHoldsEveryKeyTheTablesAndScreensName) {
    // A damaged file is skipped at load, so each one must be complete on its own.
    std::set<std::string> keys = {"soldier.name", "msgbox.restart", "msgbox.wechat", "msgbox.networkerror",
                                  "msgbox.needenergy"};
    for (int i = 1; i <= 3; ++i)
        keys.insert("herotalk.begin_" + std::to_string(i));
    for (int i = 1; i <= 3; ++i)
        keys.insert("talk.victory_" + std::to_string(i));
    for (int i = 1; i <= 2; ++i)
        for (const char* k : {"herotalk.right_", "herotalk.wrong_", "herotalk.victory_"})
            keys.insert(k + std::to_string(i));

    auto levels = readJson(resPath("dat/level.jsn"));
    ASSERT_TRUE(levels && levels->is_array() && !levels->empty());
    for (const auto& l : *levels) {
        keys.insert(l.value("soldier_talk", std::string()));
        keys.insert(l.value("boss_talk", std::string()));
        for (const char* q : {"soldier_question", "boss_question"}) {
            std::stringstream list(l.value(q, std::string()));
            for (std::string entry; std::getline(list, entry, '|');) {
                // kind#blanks#options#talk: only "letter" questions speak their talk key.
                std::vector<std::string> f;
                std::stringstream fs(entry);
                for (std::string x; std::getline(fs, x, '#');)
                    f.push_back(x);
                if (!f.empty() && f[0] == "letter") {
                    ASSERT_EQ(f.size(), 4u) << entry;
                    keys.insert(f[3]);
                }
            }
        }
    }
    auto achievements = readJson(resPath("dat/achievement.jsn"));
    ASSERT_TRUE(achievements && achievements->is_object() && !achievements->empty());
    for (const auto& [id, rec] : achievements->items()) {
        keys.insert("achi." + id + ".name");
        keys.insert("achi." + id + ".desc");
    }
    // Keys the game's code names literally ("lang().getString(Value("msgbox.wechat"))").
    static const std::regex literal(
        R"re(lang\w*(?:\(\))?\s*(?:\.|->)\s*_?getString\(\s*(?:Value\()?"([^"]+)")re");
    std::set<std::string> fromCode;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(content::sourceDir() / "src", ec)) {
        if (e.path().extension() != ".cpp") continue;
        const std::string code = content::readBytes(e.path()).value_or("");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), literal); it != std::sregex_iterator();
             ++it)
            fromCode.insert((*it)[1]);
    }
    ASSERT_TRUE(fromCode.count("soldier.name")) << "the battle names its soldiers through the strings";
    keys.insert(fromCode.begin(), fromCode.end());

    for (const auto& file : kLangFiles) {
        const auto s = strings({file});
        for (const auto& k : keys) {
            auto it = s.find(k);
            EXPECT_TRUE(it != s.end() && !it->second.empty()) << file << " lacks \"" << k << "\"";
        }
        // The list fills "{1}" of a description with the goal; no other place is filled.
        for (const auto& [id, rec] : achievements->items()) {
            auto d = s.find("achi." + id + ".desc");
            if (d != s.end()) {
                for (const auto& p : places(d->second))
                    EXPECT_EQ(p, "1") << file << ": " << id;
            }
        }
    }
}

TEST(ShippedStrings, CaptionsByFullIdBelongToALabelAndKeepItsPlaceholders) {
    const auto s = strings();
    std::map<std::string, std::string> labels; // full id -> file text
    std::set<std::string> layouts;
    for (const auto& name : layoutNames()) {
        layouts.insert(name);
        for (const auto& [id, b] : load(name).byId)
            if (b.kind == "label" || b.kind == "labelbmf")
                labels[b.fullId] = b.data->value("text", std::string());
    }
    for (const auto& [fullId, text] : labels) {
        auto it = s.find(fullId);
        if (hasHan(text)) {
            EXPECT_TRUE(it != s.end()) << fullId << " shows \"" << text << "\" but has no string";
        }
        // The screen fills the file's places into whatever text the label ends up with.
        if (it != s.end()) {
            EXPECT_EQ(places(it->second), places(text)) << fullId;
        }
    }
    for (const auto& [k, v] : s) {
        const auto dot = k.find('.');
        if (dot == std::string::npos || !layouts.count(k.substr(0, dot))) continue;
        EXPECT_TRUE(labels.count(k)) << "string \"" << k << "\" names no label of its layout";
    }
}

TEST(ShippedStrings, BattleLinesFitOneBubbleLineOnTheScreen) {
    // A bubble is one line of 12-unit characters between insets of 8, centred over its speaker
    // shifted by 10 (towards the middle), whose place comes from the battle layout.
    const Tree t = load("scn_game");
    auto x = [&](const char* id) {
        auto it = t.byId.find(id);
        return it == t.byId.end() ? -1.0 : (*it->second.data)["pos"][0].get<double>();
    };
    const double hero = x("layerRole") - 10, opponent = x("layerOpponent") + 10;
    ASSERT_GT(hero, 0);
    ASSERT_GT(opponent, 0);
    const auto s = strings();
    std::map<std::string, double> speaker;
    for (const auto& [k, v] : s) {
        if (k.rfind("herotalk.", 0) == 0) speaker[k] = hero;
        if (k.rfind("talk.", 0) == 0 || k.rfind("soldier.talk", 0) == 0 || k.rfind("boss.talk", 0) == 0 ||
            k.rfind("question.", 0) == 0)
            speaker[k] = opponent;
    }
    ASSERT_FALSE(speaker.empty());
    for (const auto& [k, cx] : speaker) {
        const double half = (utf8Length(s.at(k)) * 12 + 16) / 2.0;
        EXPECT_TRUE(cx - half >= 0 && cx + half <= 320) << k << ": \"" << s.at(k) << "\" leaves the screen";
        EXPECT_EQ(s.at(k).find("<br>"), std::string::npos) << k;
    }
}

} // namespace
