/*
 * Merges the string files into one map and turns a key plus parameters into finished text. init
 * picks the files and load fills strings, so it comes before any lookup. getString hands its nine
 * parameters to expand, which fills the parameter places first and then calls itself for each name
 * still in braces. One Budget, created per getString call, is shared by the whole recursion and
 * bounds its work.
 */
#include "src/common/resources/mgr_lang.h"

#include <nlohmann/json.hpp>

#include "src/common/resources/mgr_res.h"

namespace bm {
namespace {

// References nested deeper than this are taken for a cycle and left as a missing key.
constexpr int kMaxReferenceDepth = 16;
// Depth alone does not bound the work: a text naming itself twice doubles at every level. Past
// either figure a reference shows as its key in brackets.
constexpr int kMaxReferences = 1000;
constexpr std::size_t kMaxExpandedBytes = 64 * 1024;

// Goes on behind the inserted text, so a replacement that contains from is not replaced again. An
// empty from would match at every position, hence the early return.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

} // namespace

MgrLang::MgrLang(const MgrRes& res) : res_(res) {}

void MgrLang::init() {
    language = "zh";
    // Order matters: the language file comes second so that its texts replace the default ones.
    files = {"lang/lang_default.jsn", "lang/lang_" + language + ".jsn"};
    load();
}

void MgrLang::load() {
    // Built aside and moved in at the end, so keys gone from the files vanish and an exception on
    // the way leaves the old strings in place.
    std::map<std::string, std::string, std::less<>> merged;
    for (const auto& file : files) {
        auto doc = res_.readObjfromFile(file);
        if (!doc || !doc->is_object()) continue;
        for (const auto& [key, value] : doc->items()) {
            // A non-text member (a number in a hand-edited file) counts by its JSON text.
            std::string text = value.is_string() ? value.get<std::string>() : value.dump();
            replaceAll(text, "<br>", "\n");
            merged[key] = std::move(text);
        }
    }
    strings = std::move(merged);
}

bool MgrLang::stringExists(std::string_view key) const {
    return strings.find(key) != strings.end();
}

std::string MgrLang::_getString(std::string_view key) const {
    auto it = strings.find(key);
    return it == strings.end() ? "[" + std::string(key) + "]" : it->second;
}

std::string MgrLang::getString(const Value& keyOrKeys, const Value& p1, const Value& p2, const Value& p3,
                               const Value& p4, const Value& p5, const Value& p6, const Value& p7,
                               const Value& p8, const Value& p9) const {
    Budget budget{kMaxReferences, kMaxExpandedBytes};
    return expand(keyOrKeys, {p1, p2, p3, p4, p5, p6, p7, p8, p9}, 0, budget);
}

std::string MgrLang::expand(const Value& keyOrKeys, const std::vector<Value>& params, int depth,
                            Budget& budget) const {
    std::string text;
    if (keyOrKeys.isTable()) {
        for (const auto& k : keyOrKeys.asTable()->list) {
            auto it = strings.find(k.toText());
            if (it != strings.end()) {
                text = it->second;
                break;
            }
        }
    } else {
        std::string key = keyOrKeys.toText();
        // A text "{a}" stored under the key a is expanded at depths 0 to 16; at 17 the key comes
        // back as "[a]", which becomes the whole result.
        if (depth > kMaxReferenceDepth) return "[" + key + "]";
        text = _getString(key);
    }

    if (!params.empty() && params[0].isTable()) {
        const Table& named = *params[0].asTable();
        for (std::size_t i = 0; i < named.list.size(); ++i)
            replaceAll(text, "{" + numberToText(static_cast<double>(i + 1)) + "}", named.list[i].toText());
        for (const auto& [name, value] : named.keyed)
            replaceAll(text, "{" + name.toText() + "}", value.toText());
    } else {
        for (std::size_t i = 0; i < params.size(); ++i)
            if (!params[i].isNil()) replaceAll(text, "{" + std::to_string(i + 1) + "}", params[i].toText());
    }

    // What is left between braces names another string.
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t open = text.find('{', pos);
        std::size_t close = open == std::string::npos ? std::string::npos : text.find('}', open + 1);
        // A brace without a partner is no reference; the rest of the text is copied as it stands.
        if (close == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        std::string name = text.substr(open + 1, close - open - 1);
        if (budget.references <= 0 || budget.bytes == 0) {
            out += "[" + name + "]";
        } else {
            --budget.references;
            // Parameters are not passed down: a "{1}" in the referenced string is looked up as the
            // key "1" and shows as "[1]" when there is none.
            std::string piece = expand(Value(name), {}, depth + 1, budget);
            // The nested call has already charged its own pieces, so text counts once for each
            // level it passes through. A piece too big for what is left is dropped and zeroes the
            // budget, which turns every later reference into its bracketed key.
            if (piece.size() > budget.bytes) {
                budget.bytes = 0;
                piece = "[" + name + "]";
            } else {
                budget.bytes -= piece.size();
            }
            out += piece;
        }
        pos = close + 1;
    }
    return out;
}

} // namespace bm
