#pragma once
// Localised strings `mgr_lang`: every text the game shows, looked up by key, with parameters.
// Texts may hold "<br>" (a line break, replaced at load), "{1}".."{9}" and "{name}" parameter
// places, and "{key}" references to other strings.
//
// Dependencies: the resource loader (the string files are resource names, plain or scrambled).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/frame/value.h"

namespace bm {

class MgrRes;

class MgrLang {
  public:
    explicit MgrLang(const MgrRes& res);

    /// Sets the language ("zh") and the files, then load().
    void init();
    /// Rebuilds the strings from the files in order; later files override earlier keys. A file
    /// that is missing or not a JSON object is skipped.
    void load();
    const std::string& getLang() const { return language; }
    bool stringExists(std::string_view key) const;
    /// The stored text unchanged; "[" + key + "]" when missing.
    std::string _getString(std::string_view key) const;
    /// The finished text. keyOrKeys: a key, or a table whose list holds keys (the first that exists
    /// wins; "" when none does). p1 a table: named parameters ("{name}", and its list fills "{1}"...);
    /// otherwise p1..p9 fill "{1}".."{9}" (nil leaves a place unfilled). Remaining "{...}" are
    /// references to other strings, expanded the same way.
    std::string getString(const Value& keyOrKeys, const Value& p1 = {}, const Value& p2 = {},
                          const Value& p3 = {}, const Value& p4 = {}, const Value& p5 = {},
                          const Value& p6 = {}, const Value& p7 = {}, const Value& p8 = {},
                          const Value& p9 = {}) const;

    std::string language;
    std::vector<std::string> files;
    std::map<std::string, std::string, std::less<>> strings;

  private:
    /// What one getString may still do: references to expand and bytes they may add.
    struct Budget {
        int references;
        std::size_t bytes;
    };
    std::string expand(const Value& keyOrKeys, const std::vector<Value>& params, int depth,
                       Budget& budget) const;

    const MgrRes& res_;
};

} // namespace bm
