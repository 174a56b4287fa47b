/*
 * Loads sprite data files into shared, checked tables and plays their animations.
 * Asprite::newSpriteData resolves images, modules, frames and animations in that order, and the
 * ASprite objects then read the result without changing it. A sprite needs setAnimation before
 * play; play hands a task to the task engine, whose callbacks turn elapsed time into a step number
 * for setFrame. setFrame fills one ModuleGroup per placement and reuses those groups from frame to
 * frame. Image, sheet frame and step numbers count from 1, so code that indexes a vector subtracts
 * one.
 */
#include "src/common/sprites/asprite.h"

#include "platform/core/numbers.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/display/image.h"
#include "src/common/frame/json_fields.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/tasks/taskengine.h"

namespace bm {

namespace asprite {

// Gives ids one spelling so that lookups ignore case: "0X1f" and "0x1f" both become "0x1F". The
// cast to unsigned char is needed because toupper is undefined for negative values.
std::string normalizeId(std::string_view id) {
    std::string s(id);
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (c == 'X') c = 'x';
    }
    return s;
}

} // namespace asprite

namespace {

using jsonf::num;
using jsonf::text;

// The loaders keep just these three flags, so setFrame needs no branch for other text.
bool isFlag(const std::string& f) {
    return f == asprite::FLIP_X || f == asprite::FLIP_Y || f == asprite::ROT_90;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SpriteData

SpriteData::SpriteData() = default;
// Defined after the json.hpp include, so the JSON document that raw owns has a complete type when
// it is destroyed.
SpriteData::~SpriteData() = default;

// The result points into modules, so it must not outlive this data. Null means the id is unknown.
const asprite::ModuleRec* SpriteData::module(std::string_view id) const {
    auto it = modules.find(asprite::normalizeId(id));
    return it == modules.end() ? nullptr : &it->second;
}

// Drops the sheets but leaves the module, frame and animation tables. Afterwards makeModuleSprite
// finds each image number out of range and returns null.
void SpriteData::clear() {
    sheet.clear();
    sheetCount = 0;
}

// ---------------------------------------------------------------------------------------------
// ModuleGroup

ModuleGroup::ModuleGroup(ASprite& parent, std::unique_ptr<gfx::Sprite> s, int image, std::string id)
    : parentSprite(&parent), imageId(image), moduleId(std::move(id)) {
    sprite = s ? insert(std::move(s)) : nullptr;
}

// Swaps the picture inside an existing group, after applying the parent's replacements. On false
// the group keeps its old picture and moduleId, and setFrame leaves it hidden.
bool ModuleGroup::changeModule(std::string_view id) {
    // The sprite may have been removed by someone else: only trust the pointer while it is our child.
    bool present = false;
    for (const auto& c : children())
        if (c.get() == sprite) present = true;
    if (!sprite || !present || !parentSprite) return false;
    std::string rid = parentSprite->getReplacedModuleId(id);
    const asprite::ModuleRec* m = parentSprite->data()->module(rid);
    if (!m) return false;
    // A sprite is bound to one sheet, so another module of the same image needs just a new sheet
    // frame, while a module of another image needs a new sprite.
    if (m->imageId == imageId) {
        auto it = parentSprite->data()->moduleMap.find(rid);
        if (it == parentSprite->data()->moduleMap.end() || !sprite->setFrame(it->second)) return false;
        // The new frame may differ in size, so the centre is set again to keep the top-left corner
        // at the group's origin.
        sprite->x = sprite->width() / 2;
        sprite->y = sprite->height() / 2;
    } else {
        // The new sprite is made before the old one goes, so a failure leaves the group as it was.
        auto fresh = parentSprite->makeModuleSprite(*m);
        if (!fresh) return false;
        sprite->removeSelf();
        sprite = insert(std::move(fresh));
        imageId = m->imageId;
    }
    moduleId = rid;
    return true;
}

// ---------------------------------------------------------------------------------------------
// ASprite

ASprite::ASprite(std::shared_ptr<const SpriteData> data, TaskEngine& te, MgrRes& res, const Log& log)
    : data_(std::move(data)), te_(te), res_(res), log_(log) {
    // The modules get a group of their own, so a step's flip or rotation leaves the sprite's own
    // transform and the images from addImage alone.
    frameGroup = insert(std::make_unique<gfx::Group>());
}

ASprite::~ASprite() {
    // The playback task holds callbacks into this object: end it with the sprite.
    if (playTask) {
        playTask->close();
        playTask->remove();
    }
}

bool ASprite::isAnimationExists(const std::string& name) const {
    return data_->anim.count(name) != 0;
}

// Returns false both for an unknown name and for the animation already chosen; in either case the
// current state stays. The step pointer refers into data_, which this sprite keeps alive.
bool ASprite::setAnimation(const std::string& name) {
    if (currentAniName && *currentAniName == name) return false;
    auto it = data_->anim.find(name);
    if (it == data_->anim.end()) return false;
    currentAniName = name;
    animationData = &it->second;
    aniFramesCount = 0;
    for (const auto& s : it->second)
        aniFramesCount += s.t;
    // No step has the number -1, so the next setFrame draws even if the previous animation stood
    // on the same number.
    currentFrame = -1;
    return true;
}

// Gives the end of step s in milliseconds at normal speed. With steps of 2, 3 and 1 ticks at 10
// fps, s = 2 gives 500; an s past the last step gives the whole length, 600.
double ASprite::getFrameSpendTime(int s) const {
    if (!animationData) return 0;
    double ticks = 0;
    int n = static_cast<int>(animationData->size());
    for (int k = 1; k <= std::min(s, n); ++k)
        ticks += (*animationData)[static_cast<size_t>(k - 1)].t;
    return ticks * 1000 / fps;
}

// Finds the step shown at a time given at normal speed. With steps of 2, 3 and 1 ticks at 10 fps,
// 199 ms is step 1, 200 to 500 ms is step 2 and anything later is step 3. Without steps it returns
// 0, which setFrame refuses.
int ASprite::getFrameByTime(double ms) const {
    if (!animationData || animationData->empty()) return 0;
    int n = static_cast<int>(animationData->size());
    double ticks = 0;
    for (int k = 1; k <= n; ++k) {
        ticks += (*animationData)[static_cast<size_t>(k - 1)].t;
        double end = ticks * 1000 / fps;
        if (k == 1 ? ms < end : ms <= end) return k;
    }
    return n;
}

double ASprite::getOriginalSpendTime() const {
    return aniFramesCount / fps;
}

// timescale stretches the duration, so 2 plays at half speed. The floor of 0.05 keeps the length
// above zero for any animation that has one, and progress applies the same floor.
double ASprite::getActualSpendTime() const {
    return getOriginalSpendTime() * std::max(0.05, timescale);
}

// An animation of 0.6 seconds that should take 1.2 gets a timescale of 2. One without length
// leaves timescale alone, which also avoids a division by zero.
void ASprite::setTimeScaleBySpendTime(double seconds) {
    double original = getOriginalSpendTime();
    if (original > 0) timescale = seconds / original;
}

// Replaces a running playback: stop ends the old task first and shows the last step of the
// animation chosen now. The callbacks test a handle to this sprite before using it, because the
// task may outlast the display object.
void ASprite::play(int loopCount, std::function<void()> onComplete) {
    loop = loopCount;
    stop();
    played = 0;
    gfx::Handle<> self = handle();
    Task t;
    t.name = "asprite";
    // The task's length is fixed here, while progress divides by the timescale of the moment, so
    // timescale should be set before play.
    t.spendTime = getActualSpendTime() * 1000;
    t.loop = loopCount;
    t.data = this;
    t.onBegan = [this, self] {
        if (!self) return;
        setFrame(1);
        isPlaying = true;
    };
    t.onProgressing = [this, self](double elapsed, double) {
        if (self) progress(elapsed);
    };
    // Each call counts one pass. With a loopCount of 3 the third call clears isPlaying and runs
    // onComplete; with 0 or less neither happens here. The last step is drawn explicitly because
    // progress skips calls and may have missed it.
    t.onEnded = [this, self, loopCount, onComplete](TaskEngine&) {
        if (!self) return;
        if (animationData) setFrame(static_cast<int>(animationData->size()));
        played = played.value_or(0) + 1;
        if (loopCount > 0 && *played >= loopCount) {
            isPlaying = false;
            if (onComplete) onComplete();
        }
    };
    playTask = te_.addTask(std::move(t));
}

// Acts on every third call and just counts the other two. Dividing by the timescale turns task
// time back into normal-speed time: at timescale 2, 600 ms elapsed looks up 300 ms.
void ASprite::progress(double elapsed) {
    if (tick_ < 2) {
        ++tick_;
        return;
    }
    tick_ = 0;
    setFrame(getFrameByTime(elapsed / std::max(0.05, timescale)));
    moveImages();
}

// The last step stays on screen. Without a task nothing happens, so a frame set by hand is kept.
void ASprite::stop() {
    if (!playTask) return;
    playTask->close();
    playTask->remove();
    playTask.reset();
    if (animationData) setFrame(static_cast<int>(animationData->size()));
    isPlaying = false;
}

void ASprite::pause() {
    if (playTask) playTask->pause();
}

void ASprite::resume() {
    if (playTask) playTask->resume();
}

// Shows step s, counted from 1. Returns false without an animation, for a number out of range, for
// an unknown frame, or when s is already shown and force is not set. After replaceModule, force is
// what makes the current step redraw with the new module.
bool ASprite::setFrame(int s, bool force) {
    if (!animationData || !frameGroup) return false;
    int n = static_cast<int>(animationData->size());
    if (s < 1 || s > n) return false;
    const asprite::Step& step = (*animationData)[static_cast<size_t>(s - 1)];
    auto fit = data_->frames.find(step.fid);
    if (fit == data_->frames.end()) return false;
    if (currentFrame && *currentFrame == s && !force) return false;
    currentFrame = s;
    // The listener runs before the modules move: it finds currentFrame updated but the old picture
    // still in place.
    if (onFrameChanged) onFrameChanged(currentAniName.value_or(""), s);

    // Everything is hidden first and each placement that succeeds is shown again, so groups left
    // over from a frame with more modules stay invisible.
    for (ModuleGroup* g : gfx::live(spriteList))
        g->isVisible = false;
    const auto& placements = fit->second;
    for (size_t i = 0; i < placements.size(); ++i) {
        const asprite::Placement& p = placements[i];
        // Placement i uses slot i in every frame. The slot is null when it lies past the end of
        // the list or its group has been removed.
        ModuleGroup* g = i < spriteList.size() ? spriteList[i].get() : nullptr;
        if (!g) {
            auto made = getModule(p.mid);
            if (!made) continue;
            g = frameGroup->insert(std::move(made));
            if (i < spriteList.size())
                spriteList[i] = g;
            else {
                // Earlier placements may have failed without adding a slot. If placement 0 failed
                // on an empty list, placement 1 first adds an empty slot 0, so positions still
                // match.
                spriteList.resize(i);
                spriteList.push_back(g);
            }
        } else if (!g->changeModule(p.mid)) {
            continue;
        }
        g->x = p.x + step.x;
        g->y = p.y + step.y;
        gfx::Sprite* sp = g->sprite;
        if (!sp) continue;
        double w = sp->width(), h = sp->height();
        // The sprite may carry a flip or rotation from the previous frame, so all of it is reset
        // before this placement's flags apply.
        sp->xScale = 1;
        sp->yScale = 1;
        sp->rotation = 0;
        sp->x = w / 2;
        sp->y = h / 2;
        for (const std::string& f : p.flags) {
            if (f == asprite::FLIP_X)
                sp->xScale = -1;
            else if (f == asprite::FLIP_Y)
                sp->yScale = -1;
            else if (f == asprite::ROT_90) {
                // Rotated about its centre, then shifted so its top-left is back at the origin.
                sp->rotation = 90;
                // For a 30 by 10 module the centre moves from (15, 5) to (5, 15), so the turned
                // picture covers 10 by 30 from the origin.
                sp->x += -(w - h) / 2;
                sp->y += (w - h) / 2;
            }
        }
        g->isVisible = true;
    }

    // The step's flag acts on the whole frame, on top of the flags of the single modules.
    if (!step.flag) {
        frameGroup->xScale = 1;
        frameGroup->yScale = 1;
        frameGroup->rotation = 0;
    } else if (*step.flag == asprite::FLIP_X) {
        frameGroup->xScale = -1;
    } else if (*step.flag == asprite::FLIP_Y) {
        frameGroup->yScale = -1;
    } else if (*step.flag == asprite::ROT_90) {
        frameGroup->rotation = 90;
    }
    return true;
}

bool ASprite::isModuleExists(const std::string& name) const {
    auto it = data_->moduleNames.find(name);
    return it != data_->moduleNames.end() && data_->module(it->second) != nullptr;
}

// The target must exist, but the source id is not checked. Nothing changes on screen until a step
// is drawn again.
bool ASprite::replaceModule(std::string_view from, std::string_view to) {
    std::string nt = asprite::normalizeId(to);
    if (!data_->module(nt)) return false;
    replacedTable[asprite::normalizeId(from)] = nt;
    return true;
}

bool ASprite::replaceModuleByName(const std::string& fromName, const std::string& toName) {
    auto a = data_->moduleNames.find(fromName);
    auto b = data_->moduleNames.find(toName);
    if (a == data_->moduleNames.end() || b == data_->moduleNames.end()) return false;
    return replaceModule(a->second, b->second);
}

// Looks up one level and does not follow chains: with A replaced by B and B by C, A gives B. Two
// modules can therefore be exchanged by replacing each with the other.
std::string ASprite::getReplacedModuleId(std::string_view id) const {
    std::string n = asprite::normalizeId(id);
    auto it = replacedTable.find(n);
    return it == replacedTable.end() ? n : it->second;
}

// Returns null when the image has no sheet or the module no sheet frame. The sprite is placed with
// its top-left corner at the origin of the group that will hold it.
std::unique_ptr<gfx::Sprite> ASprite::makeModuleSprite(const asprite::ModuleRec& m) const {
    if (m.imageId < 1 || m.imageId > static_cast<int>(data_->sheet.size())) return nullptr;
    const auto& sheet = data_->sheet[static_cast<size_t>(m.imageId - 1)];
    auto it = data_->moduleMap.find(m.id);
    if (!sheet || it == data_->moduleMap.end()) return nullptr;
    auto sp = gfx::Sprite::create(sheet, it->second);
    if (!sp) return nullptr;
    sp->x = sp->width() / 2;
    sp->y = sp->height() / 2;
    return sp;
}

// The group is built for the replacement, so its moduleId is the id really shown. The caller owns
// it until it is inserted.
std::unique_ptr<ModuleGroup> ASprite::getModule(std::string_view id) {
    std::string rid = getReplacedModuleId(id);
    const asprite::ModuleRec* m = data_->module(rid);
    if (!m) return nullptr;
    auto sp = makeModuleSprite(*m);
    if (!sp) return nullptr;
    return std::make_unique<ModuleGroup>(*this, std::move(sp), m->imageId, rid);
}

// Returns the image's number, counted from 1, or -1 when it cannot be loaded.
int ASprite::addImage(const std::string& path) {
    auto img = res_.newImage(path);
    if (!img) return -1;
    // On a sprite that is mirrored now, the image is mirrored too, so the two cancel out and it
    // reads the right way round. A later flip of the sprite is not followed.
    if (xScale < 0) img->xScale = -1;
    gfx::Image* raw = insert(std::move(img));
    images.push_back(AttachedImage{raw});
    return static_cast<int>(images.size());
}

gfx::Image* ASprite::getImage(int index) const {
    if (index < 1 || index > static_cast<int>(images.size())) return nullptr;
    return images[static_cast<size_t>(index - 1)].image.get();
}

// The slot is emptied, not erased, so the numbers callers hold for other images stay valid. An
// image that has already gone still gives true.
bool ASprite::removeImage(int index) {
    if (index < 1 || index > static_cast<int>(images.size())) return false;
    AttachedImage& a = images[static_cast<size_t>(index - 1)];
    if (gfx::DisplayObject* o = a.image.get()) o->removeSelf();
    a = AttachedImage{};
    return true;
}

// The present position becomes the middle of the bobbing in moveImages. Direction 0 makes the
// first move go down.
void ASprite::activeImage(int index) {
    gfx::Image* img = getImage(index);
    if (!img) return;
    AttachedImage& a = images[static_cast<size_t>(index - 1)];
    a.ox = img->x;
    a.oy = img->y;
    a.active = true;
    a.direction = 0;
}

// The image stays where the bobbing left it, and that place is recorded as its new rest position.
void ASprite::deactiveImage(int index) {
    gfx::Image* img = getImage(index);
    if (!img) return;
    AttachedImage& a = images[static_cast<size_t>(index - 1)];
    a.ox = img->x;
    a.oy = img->y;
    a.active = false;
}

// Bobs active images about one unit either side of oy, 0.15 per call. From rest it takes seven
// moves down to reach 1.05, past the limit, then fourteen up to reach -1.05. progress is the
// caller, so images move just while an animation plays.
void ASprite::moveImages() {
    for (AttachedImage& a : images) {
        gfx::DisplayObject* o = a.image.get();
        if (!o || !a.active) continue;
        if (a.direction == 1) {
            o->y -= 0.15;
            if (o->y < a.oy - 1) a.direction = 2;
        } else {
            o->y += 0.15;
            if (o->y > a.oy + 1) a.direction = 1;
        }
    }
}

// Unlike removeImage this drops the slots too, so numbering starts again at 1 and old numbers
// become invalid.
void ASprite::clearImages() {
    for (int i = static_cast<int>(images.size()); i >= 1; --i)
        removeImage(i);
    images.clear();
}

// stop comes first because it may draw a last frame, which needs frameGroup and the slots. With
// frameGroup null, setFrame refuses from then on, so the sprite cannot show frames again.
void ASprite::clear() {
    stop();
    clearImages();
    for (auto it = spriteList.rbegin(); it != spriteList.rend(); ++it) {
        ModuleGroup* g = it->get();
        if (!g) continue;
        if (g->sprite) g->sprite->removeSelf();
        g->sprite = nullptr;
        g->removeSelf();
    }
    spriteList.clear();
    if (frameGroup) frameGroup->removeSelf();
    frameGroup = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Asprite

Asprite::Asprite(MgrRes& res, const Log& log, std::function<TaskEngine&()> engine)
    : res_(res), log_(log), engine_(std::move(engine)) {}

namespace {

// The sections of a sprite data file, read in order: images, then the modules cut from them (and
// the image sheets), the frames placing modules, the animations stepping through frames. Each
// drops what names something an earlier section does not have, with one debug line.
using Json = nlohmann::json;

// The section `key` when it has the form wanted (an array or an object); else null.
const Json* section(const Json& raw, const char* key, bool array, const SpriteData& d, const Log& log) {
    // A missing section is silent, while one of the wrong form is logged; the readers treat both
    // as empty. The pointer refers into raw and is valid as long as that document.
    auto it = raw.find(key);
    if (it == raw.end()) return nullptr;
    if (array ? !it->is_array() : !it->is_object()) {
        log.debug("asprite: section has the wrong form", d.name, key);
        return nullptr;
    }
    return &*it;
}

// The file name is a path in the resource directory; the loader takes names below res/ ("" when
// it names none).
std::string imageName(const std::string& filename) {
    // "res/images/a.png" becomes "images/a.png"; a path outside res/ becomes empty and its image
    // counts as missing.
    constexpr std::string_view prefix = "res/";
    return filename.compare(0, prefix.size(), prefix) == 0 ? filename.substr(prefix.size()) : std::string();
}

// Images and their textures (null where the file cannot be read).
std::vector<std::shared_ptr<gfx::Texture>> readImages(const Json* imgs, SpriteData& d, MgrRes& res,
                                                      const Log& log) {
    // Each array entry adds one place to both d.images and the textures, even when it is malformed
    // or unreadable. Modules name images by position, so dropping an entry would shift all the
    // later ones.
    std::vector<std::shared_ptr<gfx::Texture>> textures;
    if (!imgs) return textures;
    for (const auto& rec : *imgs) {
        asprite::ImageRec ir;
        if (rec.is_object()) {
            ir.filename = text(rec, "filename");
            ir.w = clampToInt(num(rec, "w"));
            ir.h = clampToInt(num(rec, "h"));
        }
        std::shared_ptr<gfx::Texture> tex;
        if (const std::string name = imageName(ir.filename); !name.empty())
            if (auto img = res.newImage(name)) tex = img->texture();
        if (!tex) log.debug("asprite: image missing", d.name, ir.filename);
        // A size missing from the file is taken from the texture, so that the bounds test in
        // readModules has something to compare with.
        if (ir.w <= 0 && tex) ir.w = tex->width();
        if (ir.h <= 0 && tex) ir.h = tex->height();
        d.images.push_back(ir);
        textures.push_back(std::move(tex));
    }
    return textures;
}

// Modules inside their images, then one image sheet per image holding its modules in the order met.
void readModules(const Json* mods, const std::vector<std::shared_ptr<gfx::Texture>>& textures, SpriteData& d,
                 const Log& log) {
    // The two lists grow in step for each image: entry k of sheetIds names the module cut by entry
    // k of sheetFrames.
    const size_t nImages = d.images.size();
    std::vector<std::vector<gfx::SheetFrame>> sheetFrames(nImages);
    std::vector<std::vector<std::string>> sheetIds(nImages);
    d.imageCount.assign(nImages, 0);
    if (mods) {
        for (const auto& [key, rec] : mods->items()) {
            if (!rec.is_object()) {
                log.debug("asprite: bad module", d.name, key);
                continue;
            }
            asprite::ModuleRec m;
            m.id = asprite::normalizeId(key);
            m.imageId = clampToInt(num(rec, "imageId"));
            m.x = clampToInt(num(rec, "x"));
            m.y = clampToInt(num(rec, "y"));
            m.width = clampToInt(num(rec, "width"));
            m.height = clampToInt(num(rec, "height"));
            m.name = text(rec, "name");
            // The range is tested first, because the texture lookup would otherwise read outside
            // the vector.
            if (m.imageId < 1 || m.imageId > static_cast<int>(nImages) || !textures[size_t(m.imageId - 1)]) {
                log.debug("asprite: module names a missing image", d.name, m.id);
                continue;
            }
            const asprite::ImageRec& ir = d.images[size_t(m.imageId - 1)];
            if (m.width <= 0 || m.height <= 0 || m.x < 0 || m.y < 0 || m.x + m.width > ir.w ||
                m.y + m.height > ir.h) {
                log.debug("asprite: module lies outside its image", d.name, m.id);
                continue;
            }
            size_t img = size_t(m.imageId - 1);
            sheetFrames[img].push_back(gfx::SheetFrame{m.x, m.y, m.width, m.height});
            sheetIds[img].push_back(m.id);
            d.modules[m.id] = m;
        }
    }

    d.sheet.resize(nImages);
    for (size_t i = 0; i < nImages; ++i) {
        // An image without a texture or without modules keeps a null sheet in its place, so image
        // numbers still match.
        if (!textures[i] || sheetFrames[i].empty()) continue;
        d.sheet[i] = gfx::ImageSheet::create(textures[i], sheetFrames[i], d.images[i].w, d.images[i].h);
        // Without a sheet its modules cannot be drawn. Erasing them here lets readFrames drop the
        // placements that use them.
        if (!d.sheet[i]) {
            for (const auto& id : sheetIds[i])
                d.modules.erase(id);
            continue;
        }
        // Sheet frames count from 1, so the third module accepted for an image gets frame 3.
        for (size_t k = 0; k < sheetIds[i].size(); ++k)
            d.moduleMap[sheetIds[i][k]] = static_cast<int>(k + 1);
        d.imageCount[i] = static_cast<int>(sheetIds[i].size());
    }
    d.sheetCount = static_cast<int>(nImages);
    // Names are collected after the erasing above, so none leads to a dropped module. When modules
    // share a name, the last one visited keeps it.
    for (const auto& [id, m] : d.modules)
        if (!m.name.empty()) d.moduleNames[m.name] = id;
}

// A frame whose placements were all dropped is still stored, empty, so steps naming it survive and
// show nothing for their time. Module ids are normalised here, but frame ids are kept and compared
// exactly as written.
void readFrames(const Json* frames, SpriteData& d, const Log& log) {
    if (!frames) return;
    for (const auto& [fid, list] : frames->items()) {
        std::vector<asprite::Placement> out;
        if (!list.is_array()) {
            log.debug("asprite: bad frame", d.name, fid);
            continue;
        }
        for (const auto& p : list) {
            if (!p.is_object()) continue;
            asprite::Placement pl;
            pl.mid = asprite::normalizeId(text(p, "mid"));
            if (!d.modules.count(pl.mid)) {
                log.debug("asprite: frame names a missing module", d.name, fid, pl.mid);
                continue;
            }
            pl.x = num(p, "x");
            pl.y = num(p, "y");
            for (const char* k : {"flag1", "flag2", "flag3"}) {
                std::string f = text(p, k);
                if (isFlag(f)) pl.flags.push_back(f);
            }
            out.push_back(std::move(pl));
        }
        d.frames[fid] = std::move(out);
    }
}

// Steps with an unknown frame are dropped and their ticks with them, which shortens the animation.
// One left without steps still counts as existing, but has no length and setFrame refuses to draw
// it.
void readAnimations(const Json* anims, SpriteData& d, const Log& log) {
    if (!anims) return;
    for (const auto& [name, list] : anims->items()) {
        if (!list.is_array()) {
            log.debug("asprite: bad animation", d.name, name);
            continue;
        }
        std::vector<asprite::Step> steps;
        for (const auto& s : list) {
            if (!s.is_object()) continue;
            asprite::Step st;
            st.fid = text(s, "fid");
            if (!d.frames.count(st.fid)) {
                log.debug("asprite: animation names a missing frame", d.name, name, st.fid);
                continue;
            }
            st.t = num(s, "t");
            st.x = num(s, "x");
            st.y = num(s, "y");
            std::string f = text(s, "flag");
            if (isFlag(f)) st.flag = f;
            steps.push_back(std::move(st));
        }
        d.anim[name] = std::move(steps);
    }
}

} // namespace

// Returns null when the file is not a JSON object; damage inside a section costs just the entries
// concerned. The document is moved into the result before the sections are read, because they are
// pointers into it.
std::shared_ptr<SpriteData> Asprite::newSpriteData(std::string_view path) {
    auto doc = res_.readObjfromFile(path);
    if (!doc || !doc->is_object()) {
        log_.debug("asprite: not a sprite data file", std::string(path));
        return nullptr;
    }
    auto d = std::make_shared<SpriteData>();
    d->name = std::string(path);
    d->raw = std::make_unique<Json>(std::move(*doc));
    const Json& raw = *d->raw;
    const auto textures = readImages(section(raw, "images", true, *d, log_), *d, res_, log_);
    readModules(section(raw, "modules", false, *d, log_), textures, *d, log_);
    readFrames(section(raw, "frames", false, *d, log_), *d, log_);
    readAnimations(section(raw, "anim", false, *d, log_), *d, log_);
    return d;
}

// Reads the file just for its image names and builds no sprite data. The names go through
// imageName as in readImages, so both ask for an image by the same name.
void Asprite::prefetchImages(std::string_view path) const {
    const auto doc = res_.readObjfromFile(path);
    if (!doc || !doc->is_object()) return;
    if (const auto it = doc->find("images"); it != doc->end() && it->is_array())
        for (const auto& rec : *it)
            if (rec.is_object())
                if (const std::string name = imageName(text(rec, "filename")); !name.empty())
                    res_.prefetchImage(name);
}

// The engine is asked for at each call, so a sprite stays with the one current at its creation. It
// keeps a reference, so that engine must outlive the sprite.
std::unique_ptr<ASprite> Asprite::newSprite(std::shared_ptr<const SpriteData> data) {
    if (!data) return nullptr;
    TaskEngine& te = engine_();
    return std::make_unique<ASprite>(std::move(data), te, res_, log_);
}

} // namespace bm
