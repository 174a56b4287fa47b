// The cloud backup of the settings store: on every suspend and exit the server's copy gives its
// `remote_update`, then the local settings go up; and the game reset that replaces the server's copy.
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/files/files.h"
#include "src/common/frame/jsonutil.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/frame/tinyutils.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/game/data/mgr_game.h"

namespace bm::mgr_game {

void MgrGame::bindCloud(TinyUtils& tinyutils, const Cfg& cfg, std::function<std::string()> playerId) {
    tinyutils_ = &tinyutils;
    cfg_ = &cfg;
    playerId_ = std::move(playerId);
}

bool MgrGame::upload(std::function<void()> onDone) {
    if (isUploading) return false;
    if (!tinyutils_ || !cfg_ || cfg_->guest) return false;
    isUploading = true;
    const std::string player = playerId_ ? playerId_() : std::string();
    auto id = tinyutils_->downloadSettings(cfg_->productid, player, [this, player, onDone](bool) {
        // Success or not: a copy left by an earlier backup still counts.
        const auto name = TinyUtils::kSettingsCopy;
        if (fs_.exists(name, files::Dir::Temporary)) {
            auto text = loadStringfromFile(fs_, name, files::Dir::Temporary);
            auto doc = text ? safeJsnDecode(*text) : std::nullopt;
            if (doc && doc->is_object()) {
                auto it = doc->find("remote_update");
                settings_.set("remote_update", it == doc->end() ? Value() : valueFromJson(*it));
            }
            fs_.remove(name, files::Dir::Temporary);
        }
        settings_.saveToTemp();
        uploadLocalCopy(player, onDone);
    });
    if (id == 0) isUploading = false; // no player or product id: nothing was asked
    return id != 0;
}

void MgrGame::uploadLocalCopy(const std::string& player, std::function<void()> onDone) {
    bool started = tinyutils_->uploadSettings(
        cfg_->productid, player, [this, onDone](const std::string&) { finishUpload(onDone); }, false,
        [this] { isUploading = false; });
    if (!started) isUploading = false; // held back by the throttle or without an identifier
}

void MgrGame::finishUpload(const std::function<void()>& onDone) {
    if (onDone) onDone();
    isUploading = false;
    log_.debug("upload finished");
}

void MgrGame::restart() {
    settings_.clear();
    if (tinyutils_ && cfg_ && !cfg_->guest) {
        settings_.saveToTemp();
        const std::string player = playerId_ ? playerId_() : std::string();
        tinyutils_->uploadSettings(
            cfg_->productid, player,
            [this](const std::string&) {
                isUploading = false;
                log_.debug("upload finished");
            },
            true);
    }
    settings_.set("force_upload", Value(true));
}

} // namespace bm::mgr_game
