#pragma once
// Animated sprites `asprite`: sprite data sets read from "dat/*.jsn" files (images cut into
// modules, frames that place modules, animations that step through frames) and sprites that play
// them on the task engine.
//
// Units: step durations `t` are ticks of 1/fps second (fps 30); times in the API are milliseconds
// unless a name says seconds. Positions are content units, y downwards. Steps are numbered from 1.
//
// Ownership: a data set is shared (std::shared_ptr) by the sprites made from it and its owner; a
// sprite is a display group owned by its parent; attached images and module groups are its
// children. A sprite keeps references to the Asprite module (resources, log, task engine), which
// must outlive it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/display/display_object.h"

namespace bm::gfx {
class ImageSheet;
class Sprite;
class Image;
} // namespace bm::gfx

namespace bm {

class MgrRes;
class Log;
class TaskEngine;
struct Task;
class ASprite;

namespace asprite {

/// A module id in its lookup form: upper case, then each "X" back to "x" ("0xab" → "0xAB").
std::string normalizeId(std::string_view id);

/// Transform texts of the data files.
inline constexpr const char* FLIP_X = "+FLIP_X";
inline constexpr const char* FLIP_Y = "+FLIP_Y";
inline constexpr const char* ROT_90 = "+ROT_90";

struct ImageRec {
    std::string filename; ///< path in the resource directory, as stored
    int w = 0, h = 0;
};

struct ModuleRec {
    std::string id;  ///< normalised
    int imageId = 0; ///< 1-based image number
    int x = 0, y = 0, width = 0, height = 0;
    std::string name; ///< "" when unnamed
};

struct Placement {
    std::string mid; ///< normalised module id
    double x = 0, y = 0;
    std::vector<std::string> flags; ///< flag1, flag2, flag3 as given, in that order
};

struct Step {
    std::string fid; ///< frame id
    double t = 0;    ///< ticks
    double x = 0, y = 0;
    std::optional<std::string> flag;
};

} // namespace asprite

/// A sprite data set (`newSpriteData`). Frames and steps naming modules, frames or images that
/// do not exist were logged and left out when it was read.
struct SpriteData {
    SpriteData();
    ~SpriteData();
    SpriteData(const SpriteData&) = delete;
    SpriteData& operator=(const SpriteData&) = delete;

    std::string name;                    ///< the file path it was read from
    std::unique_ptr<nlohmann::json> raw; ///< the decoded file
    std::vector<asprite::ImageRec> images;
    /// One sheet per source image, in image order (null where the image could not be read).
    std::vector<std::shared_ptr<gfx::ImageSheet>> sheet;
    int sheetCount = 0;
    /// Module id → its frame number within its image's sheet.
    std::map<std::string, int> moduleMap;
    /// Module name → module id.
    std::map<std::string, std::string> moduleNames;
    /// "image<N>_count": modules of image N (index N-1).
    std::vector<int> imageCount;
    std::map<std::string, asprite::ModuleRec> modules;
    std::map<std::string, std::vector<asprite::Placement>> frames;
    std::map<std::string, std::vector<asprite::Step>> anim;

    /// The module record of an id (normalised first), or null.
    const asprite::ModuleRec* module(std::string_view id) const;
    /// Drops the sheets (sprites already made keep theirs).
    void clear();
};

/// A module group: one platform sprite cut from a module's image sheet, the module's top-left
/// corner at the group origin.
class ModuleGroup : public gfx::Group {
  public:
    ModuleGroup(ASprite& parentSprite, std::unique_ptr<gfx::Sprite> sprite, int imageId,
                std::string moduleId);

    /// Shows the replacement of `moduleId` in this group; false when the module does not exist or
    /// the group's sprite is gone.
    bool changeModule(std::string_view moduleId);

    ASprite* parentSprite = nullptr;
    gfx::Sprite* sprite = nullptr; ///< owned by the group
    int imageId = 0;
    std::string moduleId; ///< the module shown (after replacement)
};

/// An animated sprite (`newSprite`): a display group whose first child is `frameGroup`.
class ASprite : public gfx::Group {
  public:
    ASprite(std::shared_ptr<const SpriteData> data, TaskEngine& te, MgrRes& res, const Log& log);
    ~ASprite() override;

    static constexpr const char* type = "asprite";

    const std::shared_ptr<const SpriteData>& data() const { return data_; }

    // ---- fields ----
    gfx::Handle<gfx::Group> frameGroup;
    /// One module group per placement slot (empty where none could be made).
    std::vector<gfx::Handle<ModuleGroup>> spriteList;
    double fps = 30;
    int loop = -1;
    double timescale = 1;
    bool isPlaying = false;
    std::optional<std::string> currentAniName;
    const std::vector<asprite::Step>* animationData = nullptr;
    double aniFramesCount = 0;       ///< sum of the current animation's ticks
    std::optional<int> currentFrame; ///< -1 right after setAnimation
    std::optional<int> played;
    std::shared_ptr<Task> playTask;
    struct AttachedImage {
        gfx::Handle<gfx::Image> image;
        bool active = false;
        double ox = 0, oy = 0;
        int direction = 0; ///< 0 none yet, 1 up, 2 down
    };
    std::vector<AttachedImage> images; ///< index + 1 is the API's image index; removed: empty handle
    std::map<std::string, std::string> replacedTable;
    std::function<void(const std::string& aniName, int step)> onFrameChanged;

    // ---- animation ----
    /// False when `name` is already current or not in `anim`; else makes it current.
    bool setAnimation(const std::string& name);
    bool isAnimationExists(const std::string& name) const;
    /// Starts a playback of `loop` periods (-1 endless); onComplete after the last one.
    void play(int loop = -1, std::function<void()> onComplete = {});
    void stop();
    void pause();
    void resume();
    /// Shows step s (1-based); false when it or its frame does not exist, or when it is already
    /// shown and not forced.
    bool setFrame(int s, bool force = false);
    /// The step shown at `ms` at time scale 1 (0 when no animation is set).
    int getFrameByTime(double ms) const;
    /// End time of step s in ms.
    double getFrameSpendTime(int s) const;
    /// Unscaled length in seconds.
    double getOriginalSpendTime() const;
    /// Playing length in seconds (unscaled length times max(0.05, timescale)).
    double getActualSpendTime() const;
    void setTimeScaleBySpendTime(double seconds);
    void restoreTimeScale() { timescale = 1; }

    // ---- modules ----
    bool isModuleExists(const std::string& name) const;
    bool replaceModule(std::string_view from, std::string_view to);
    bool replaceModuleByName(const std::string& fromName, const std::string& toName);
    std::string getReplacedModuleId(std::string_view id) const;
    /// A new (unparented) module group showing the replacement of `id`; null when it does not exist.
    std::unique_ptr<ModuleGroup> getModule(std::string_view id);

    // ---- attached images (indexes from 1) ----
    /// Adds an image (resource name for mgr_res) above the frames; its index, or -1.
    int addImage(const std::string& path);
    gfx::Image* getImage(int index) const;
    bool removeImage(int index);
    void activeImage(int index);
    void deactiveImage(int index);
    void clearImages();

    /// Stops playback, removes the images, the module groups and the frame group.
    void clear();

    /// Makes the platform sprite for a module of this data set (used by module groups).
    std::unique_ptr<gfx::Sprite> makeModuleSprite(const asprite::ModuleRec& m) const;

  private:
    void progress(double elapsed);
    void moveImages();

    std::shared_ptr<const SpriteData> data_;
    TaskEngine& te_;
    MgrRes& res_;
    [[maybe_unused]] const Log& log_;
    int tick_ = 0; ///< every-third-call counter, carried across playbacks
};

/// The module `asprite`.
class Asprite {
  public:
    /// `engine` gives the shared task engine, creating it on first use.
    Asprite(MgrRes& res, const Log& log, std::function<TaskEngine&()> engine);

    /// Reads "res/" + path (plain or scrambled) and builds the data set; null when the file is
    /// missing or is not a sprite data object.
    std::shared_ptr<SpriteData> newSpriteData(std::string_view path);
    /// Starts decoding the images of the data file at path on helper threads, for a newSpriteData
    /// soon after (MgrRes::prefetchImage).
    void prefetchImages(std::string_view path) const;
    /// A new sprite of the data set; null when the data set is null.
    std::unique_ptr<ASprite> newSprite(std::shared_ptr<const SpriteData> data);

  private:
    MgrRes& res_;
    const Log& log_;
    std::function<TaskEngine&()> engine_;
};

} // namespace bm
