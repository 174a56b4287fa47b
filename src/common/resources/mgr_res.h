#pragma once
// The resource loader `mgr_res`: turns resource names (paths relative to res/, "dat/level.jsn")
// into files of the read-only resource directory. Reads JSON data files (plain or scrambled),
// makes images from cached textures or from frames of language-specific image sheets, and hands
// out sound and music handles.
//
// Dependencies: the file system, sptools (file reading with the open-error line), log, the audio
// mixer (may be null: sounds then fail to load) and the current language code (used for sheet
// images; mgr_lang provides it, so pass a function — mgr_res is constructed before mgr_lang).
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/files/files.h"

namespace bm::gfx {
class Texture;
class Image;
} // namespace bm::gfx
namespace bm::audio {
class Mixer;
class Sound;
class Music;
} // namespace bm::audio

namespace bm {

class SpTools;
class Log;

/// Where a resource lives: its path and directory kind.
struct FileNameArray {
    std::string fn;
    files::Dir dir = files::Dir::Resource;
};

class MgrRes {
  public:
    using Language = std::function<std::string()>;

    MgrRes(const files::FileSystem& fs, const SpTools& sptools, const Log& log, audio::Mixer* mixer,
           Language language);
    ~MgrRes();
    MgrRes(const MgrRes&) = delete;
    MgrRes& operator=(const MgrRes&) = delete;

    /// "res/" + name.
    static std::string getFileName(std::string_view name);
    static FileNameArray getFileNameArray(std::string_view name);
    /// The file's bytes as stored (not unscrambled); nothing (and the open error printed) when unreadable.
    std::optional<std::string> getResString(std::string_view name) const;
    /// The decoded JSON of a data file, unscrambled and without byte-order mark; nothing when it is
    /// missing or malformed (the reason goes to a debug line).
    std::optional<nlohmann::json> readObjfromFile(std::string_view name) const;

    /// A single image from the texture cache, at (0, 0); nullptr when the file cannot be loaded.
    /// The first load of a name prints name + " cached!".
    std::unique_ptr<gfx::Image> newImage(std::string_view name);
    /// A frame of a language-specific sheet: descriptor "images/x.jsn" goes with the sheet image
    /// "images/x" + language + ".png". An empty descriptor means the single image named by
    /// frameName (without the " cached!" line). nullptr when anything is missing.
    std::unique_ptr<gfx::Image> newImage(std::string_view descriptor, std::string_view frameName);
    /// Either form from data: a name text, or a [descriptor, frame name] array.
    std::unique_ptr<gfx::Image> newImageFrom(const nlohmann::json& image);
    /// Starts decoding the single image `name` on a helper thread for a newImage(name) soon after
    /// (gfx::Texture::prefetch), unless the cache holds it.
    void prefetchImage(std::string_view name) const;

    /// A sound loaded completely into memory (short effects); empty when it cannot be loaded.
    audio::Sound loadSound(std::string_view name) const;
    /// A streamed sound (music); empty when it cannot be opened.
    audio::Music loadStream(std::string_view name) const;

    /// Texture cache: resource name (as the caller gave it) → texture. A texture stays while an
    /// image shows it, and the most recently used ones stay up to kRecentTextureBytes beyond that;
    /// a name let go is read again, silently, when it is next asked for (the run's pictures of
    /// levels long passed would otherwise stay for the whole run).
    std::map<std::string, std::weak_ptr<gfx::Texture>, std::less<>> cachedTexture;
    static constexpr std::size_t kRecentTextureBytes = 4u << 20;
    /// Bytes of pixels the recently used textures are counted as, those no image shows included.
    std::size_t recentTextureBytes() const { return recentBytes_; }
    /// Layout cache, filled and read by the layout loader: layout file name → decoded layout.
    std::map<std::string, std::shared_ptr<nlohmann::json>, std::less<>> tuistoredResource;

  private:
    std::unique_ptr<gfx::Image> singleImage(std::string_view name, bool announce);
    /// Puts `t` first among the recently used textures, letting the oldest go past the budget.
    void keepRecent(const std::shared_ptr<gfx::Texture>& t);
    std::list<std::shared_ptr<gfx::Texture>> recent_; ///< most recently used first
    std::size_t recentBytes_ = 0;

    const files::FileSystem& fs_;
    const SpTools& sptools_;
    const Log& log_;
    audio::Mixer* mixer_;
    Language language_;
};

} // namespace bm
