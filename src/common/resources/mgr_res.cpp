/*
 * Turns resource names into decoded JSON, images, sounds and music streams. Single images go
 * through two structures: cachedTexture remembers each loaded name with a weak reference, while
 * recent_ holds strong ones to the latest textures, so a texture lives on while it is recent or in
 * use elsewhere. Sheet images are built from their descriptor file on each call and use neither.
 * Image failures come back as null, so callers must test the result.
 */
#include "src/common/resources/mgr_res.h"

#include <algorithm>

#include "platform/core/numbers.h"

#include <nlohmann/json.hpp>

#include "platform/audio/audio.h"
#include "platform/core/console.h"
#include "platform/display/image.h"
#include "platform/display/texture.h"
#include "src/common/frame/json_fields.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/frame/log.h"
#include "src/common/resources/enc.h"
#include "src/common/sprites/sptools.h"

namespace bm {

MgrRes::MgrRes(const files::FileSystem& fs, const SpTools& sptools, const Log& log, audio::Mixer* mixer,
               Language language)
    : fs_(fs), sptools_(sptools), log_(log), mixer_(mixer), language_(std::move(language)) {}

MgrRes::~MgrRes() = default;

// Names are relative to res/: "lang/lang_zh.jsn" becomes "res/lang/lang_zh.jsn".
std::string MgrRes::getFileName(std::string_view name) {
    return "res/" + std::string(name);
}

FileNameArray MgrRes::getFileNameArray(std::string_view name) {
    return {getFileName(name), files::Dir::Resource};
}

std::optional<std::string> MgrRes::getResString(std::string_view name) const {
    return sptools_.loadStringfromFile(getFileName(name), files::Dir::Resource);
}

// A missing file returns nothing without a log line here; one that does not decode is logged with
// the decoder's message. Unscrambling has to come before decoding.
std::optional<nlohmann::json> MgrRes::readObjfromFile(std::string_view name) const {
    auto bytes = getResString(name);
    if (!bytes) return std::nullopt;
    std::string error;
    auto doc = safeJsnDecode(enc::unscrambleFile(*bytes), &error);
    if (!doc) log_.debug("mgr_res: readObjfromFile", std::string(name), "does not decode:", error);
    return doc;
}

std::unique_ptr<gfx::Image> MgrRes::singleImage(std::string_view name, bool announce) {
    auto it = cachedTexture.find(name);
    // An entry can outlive its texture: lock then gives null and the file is loaded again, just as
    // for an unknown name.
    std::shared_ptr<gfx::Texture> tex = it != cachedTexture.end() ? it->second.lock() : nullptr;
    if (!tex) {
        auto path = fs_.path(getFileName(name), files::Dir::Resource);
        tex = path ? gfx::Texture::loadFile(path->string()) : nullptr;
        if (!tex) {
            // Failures are not cached, so a file that appears later still loads.
            if (announce) console::print(std::string(name));
            return nullptr;
        }
        // The line marks a name's first load; one read again after it was let go is silent.
        if (it == cachedTexture.end()) {
            cachedTexture.emplace(std::string(name), tex);
            if (announce) console::print(std::string(name) + " cached!");
        } else {
            it->second = tex;
        }
    }
    // Runs on cache hits too, which is what moves a reused texture to the front.
    keepRecent(tex);
    auto img = gfx::Image::create(tex);
    if (!img) {
        if (announce) console::print(std::string(name));
        return nullptr;
    }
    img->x = 0;
    img->y = 0;
    return img;
}

void MgrRes::keepRecent(const std::shared_ptr<gfx::Texture>& t) {
    // Counts four bytes a pixel, so 1024 x 1024 comes to 4,194,304. Both sides are widened to
    // size_t before multiplying, which keeps a large texture from overflowing int.
    auto bytes = [](const gfx::Texture& x) { return std::size_t(x.width()) * std::size_t(x.height()) * 4; };
    auto it = std::find(recent_.begin(), recent_.end(), t);
    if (it != recent_.end()) {
        // Its bytes are already in recentBytes_, so it only changes place and the total stays.
        recent_.splice(recent_.begin(), recent_, it);
        return;
    }
    recent_.push_front(t);
    recentBytes_ += bytes(*t);
    // The newest always stays, however large.
    while (recentBytes_ > kRecentTextureBytes && recent_.size() > 1) {
        // The size is taken off while the texture is still at hand. Popping gives up only this
        // list's share: a texture still held elsewhere stays alive, and singleImage finds it again
        // through cachedTexture.
        recentBytes_ -= bytes(*recent_.back());
        recent_.pop_back();
    }
}

std::unique_ptr<gfx::Image> MgrRes::newImage(std::string_view name) {
    return singleImage(name, true);
}

void MgrRes::prefetchImage(std::string_view name) const {
    // Nothing to do while the texture is alive. Otherwise only the path is handed over;
    // cachedTexture and recent_ stay unchanged, so a later newImage still takes its normal loading
    // path.
    if (auto it = cachedTexture.find(name); it != cachedTexture.end() && !it->second.expired()) return;
    if (auto path = fs_.path(getFileName(name), files::Dir::Resource)) gfx::Texture::prefetch(path->string());
}

std::unique_ptr<gfx::Image> MgrRes::newImage(std::string_view descriptor, std::string_view frameName) {
    // Without a descriptor, frameName is itself an image file name, and singleImage prints nothing
    // about it.
    if (descriptor.empty()) return singleImage(frameName, false);
    auto desc = readObjfromFile(descriptor);
    if (!desc || !desc->is_object()) return nullptr;

    static const nlohmann::json kNoOptions = nlohmann::json::object();
    const nlohmann::json* given = jsonf::member(*desc, "options");
    const nlohmann::json& options = given ? *given : kNoOptions;
    std::vector<gfx::SheetFrame> frames;
    if (const nlohmann::json* list = jsonf::member(options, "frames"); list && list->is_array()) {
        for (const auto& f : *list) {
            auto num = [&f](const char* k) { return clampToInt(jsonf::num(f, k)); };
            frames.push_back({num("x"), num("y"), num("width"), num("height"), num("sourceX"), num("sourceY"),
                              num("sourceWidth"), num("sourceHeight")});
        }
    }
    auto contentSize = [&options](const char* k) { return clampToInt(jsonf::num(options, k)); };

    // The descriptor's last four characters are cut and the language goes in before .png:
    // "ui/a.jsn" with "zh" gives "ui/azh.png". A descriptor shorter than four characters leaves an
    // empty stem.
    std::string sheetName(descriptor.substr(0, descriptor.size() >= 4 ? descriptor.size() - 4 : 0));
    sheetName += (language_ ? language_() : std::string()) + ".png";
    auto path = fs_.path(getFileName(sheetName), files::Dir::Resource);
    std::shared_ptr<gfx::Texture> tex = path ? gfx::Texture::loadFile(path->string()) : nullptr;
    auto sheet = gfx::ImageSheet::create(tex, std::move(frames), contentSize("sheetContentWidth"),
                                         contentSize("sheetContentHeight"));
    if (!sheet) return nullptr;

    const nlohmann::json* names = jsonf::member(*desc, "names");
    std::string frameKey(frameName);
    const auto frameNumber = names ? jsonf::number(*names, frameKey) : std::nullopt;
    // Covers both a descriptor without names and a frame name it does not list.
    if (!frameNumber) {
        log_.debug("mgr_res.newImage error  Frame " + frameKey + " not found");
        return nullptr;
    }
    int n = clampToInt(*frameNumber);
    log_.debug("mgr_res: newImage frame", frameKey, n);
    auto img = gfx::Image::create(sheet, n);
    if (!img) return nullptr;
    img->x = 0;
    img->y = 0;
    return img;
}

std::unique_ptr<gfx::Image> MgrRes::newImageFrom(const nlohmann::json& image) {
    if (image.is_string()) return newImage(std::string_view(image.get_ref<const std::string&>()));
    // A first element that is not a string counts as an empty descriptor, so [null, "a.png"] loads
    // a single image. Elements after the second are ignored.
    if (image.is_array() && image.size() >= 2 && image[1].is_string()) {
        std::string desc = image[0].is_string() ? image[0].get<std::string>() : std::string();
        return newImage(desc, image[1].get_ref<const std::string&>());
    }
    log_.debug("mgr_res: newImage takes neither an image name nor a [descriptor, frame] pair", image.dump());
    return nullptr;
}

audio::Sound MgrRes::loadSound(std::string_view name) const {
    // The mixer may be null; the caller then gets a default-constructed sound, and loadStream does
    // the same for music.
    if (!mixer_) return {};
    return mixer_->loadSound(getFileName(name), files::Dir::Resource);
}

audio::Music MgrRes::loadStream(std::string_view name) const {
    if (!mixer_) return {};
    return mixer_->loadMusic(getFileName(name), files::Dir::Resource);
}

} // namespace bm
