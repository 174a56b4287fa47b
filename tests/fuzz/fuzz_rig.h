#pragma once
// What every fuzz target shares: one resource tree in a temporary folder for the whole run, the
// framework's services over it, and the console kept quiet.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/files/files.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"

namespace bm::fuzz {

struct Rig {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("bm-fuzz-" + std::to_string(::getpid()));
    files::FileSystem fs{files::Roots::underDataDir(root, root / "data")};
    std::unique_ptr<Cfg> cfg = std::make_unique<Cfg>(nlohmann::json::object(), "Linux");
    SpTools sp{fs, *cfg, "Linux", false};
    Log log{*cfg, fs, "Linux", [] { return std::int64_t{0}; }};
    MgrRes res{fs, sp, log, nullptr, [] { return std::string("zh"); }};

    Rig() {
        // The shipped pictures and fonts, so that inputs naming them get past the loaders.
        std::filesystem::create_directories(root / "res");
        std::error_code ec;
        for (const char* dir : {"images", "font"})
            std::filesystem::create_directory_symlink(std::filesystem::path(BM_SOURCE_DIR) / "res" / dir,
                                                      root / "res" / dir, ec);
    }
    ~Rig() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    /// Writes bytes to a path below the tree's root ("res/dat/x.jsn", "data/Documents/...").
    void put(const std::filesystem::path& p, std::string_view bytes) const {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void putResource(std::string_view name, std::string_view bytes) const { put(root / name, bytes); }
};

/// The one rig of the process.
inline Rig& rig() {
    static Rig r;
    return r;
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace bm::fuzz
