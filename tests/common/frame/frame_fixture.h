/*
 * Gives each test a throwaway directory and a configuration built from literals, so tests touch
 * neither real data nor each other. The tree creates its directories before the FileSystem that
 * looks at them and deletes the whole directory in its destructor, so whatever uses fs() must be
 * gone by then. Files enter by resource name below the root or by full path through put().
 */
#pragma once
// A fresh directory tree per test: a resource root with its own res/ and writable roots below it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/files/files.h"
#include "src/common/resources/mgr_cfg.h"

namespace bm::testing {

class TempTree {
  public:
    TempTree() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "bm-frame-XXXXXX").string();
        root_ = mkdtemp(tmpl.data());
        std::filesystem::create_directories(root_ / "res");
        fs_ = std::make_unique<files::FileSystem>(files::Roots::underDataDir(root_, root_ / "data"));
    }
    ~TempTree() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const files::FileSystem& fs() const { return *fs_; }
    const std::filesystem::path& root() const { return root_; }

    /// Writes bytes to a resource name ("res/dat/x.jsn").
    void putResource(std::string_view name, std::string_view bytes) const { put(root_ / name, bytes); }
    std::filesystem::path docPath(std::string_view name) const {
        return *fs_->path(name, files::Dir::Documents);
    }

    static void put(const std::filesystem::path& p, std::string_view bytes) {
        // ofstream does not create directories, so the parent must exist first.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

  private:
    std::filesystem::path root_;
    std::unique_ptr<files::FileSystem> fs_;
};

/// A configuration of "bool" records from key → "true"/"false" pairs (store columns empty).
inline std::unique_ptr<Cfg> makeCfg(std::initializer_list<std::pair<const char*, const char*>> bools,
                                    std::string_view platform = "Linux") {
    nlohmann::json doc = nlohmann::json::object();
    for (auto [k, v] : bools)
        doc[k] = {{"type", "bool"}, {"default", v}, {"apple", ""}, {"google", ""}};
    // Set after the loop, so a pair named appName would be overwritten here.
    doc["appName"] = {{"type", "string"}, {"default", "bmtest"}, {"apple", ""}, {"google", ""}};
    return std::make_unique<Cfg>(doc, platform);
}

} // namespace bm::testing
