/*
 * Turns JSON records into particle types, registers them with the particle system and runs named
 * emitters that use them. init with the types has to come first, since an emitter is refused for a
 * type that is not registered. Each record passes through convertRecord, which expands its packed
 * texts into JSON fields; init then reads numbers, colours, frames and image from the converted
 * copy and keeps that copy for typeRecord. Nothing here removes a continuous emitter except
 * deleteEmitter, while a one-shot emitter is deleted on its first event. Both kinds take their
 * names from one shared space of "e" plus a number.
 */
#include "src/common/tasks/aparticle.h"

#include "platform/core/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/console.h"
#include "platform/core/random.h"
#include "platform/display/texture.h"
#include "src/common/frame/json_fields.h"

namespace bm {

using nlohmann::json;

namespace {

constexpr double kContinuousRate = 12;
constexpr double kOneShotRate = 8;
constexpr double kContinuousDuration = 9999;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// An empty text gives one empty field, and neighbouring separators give empty fields between them,
// so callers have to drop what they do not want.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto p = s.find(sep);
        out.push_back(s.substr(0, p));
        if (p == std::string_view::npos) return out;
        s.remove_prefix(p + 1);
    }
}

// A number as JSON: whole numbers stay integers so records compare and print as written.
json number(std::string_view text) {
    std::string t(trim(text));
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The whole text must be a number: "12px" and "" both become JSON null.
    if (t.empty() || end != t.c_str() + t.size()) return nullptr;
    // "8" and "8.0" both become the integer 8, while "0.5" stays a double. Below 9.0e15 whole
    // doubles are exact and the cast to long long cannot overflow; infinity fails the bound and
    // stays a double.
    if (std::floor(v) == v && std::fabs(v) < 9.0e15) return static_cast<long long>(v);
    return v;
}

/// "key:value|key:value" into an object; `frames` may hold a list "1,2,3".
json parsePairs(std::string_view text) {
    json out = json::object();
    for (auto item : split(text, '|')) {
        item = trim(item);
        auto colon = item.find(':');
        // An item without a colon is skipped, as is the empty one after a trailing bar:
        // "width:32|height:16|" gives width 32 and height 16. A repeated key keeps its last value.
        if (item.empty() || colon == std::string_view::npos) continue;
        const std::string key(trim(item.substr(0, colon)));
        const std::string_view value = item.substr(colon + 1);
        if (key == "frames") {
            json list = json::array();
            for (auto f : split(value, ','))
                if (json n = number(f); !n.is_null()) list.push_back(n);
            out[key] = list;
        } else {
            out[key] = number(value);
        }
    }
    return out;
}

constexpr int kMaxParticles = 10000;
// A frame list is built per sheet frame: a data file cannot ask for billions.
constexpr int kMaxSheetFrames = 4096;

using jsonf::num;

// Channels are stored as 0 to 255 and scaled to 0 to 1: [255, 51, 0] gives 1, 0.2, 0 and alpha 1.
// The fallback replaces the colour only as a whole; a single channel that is not a number becomes
// 1.
Color colour(const json& r, const char* key, Color fallback) {
    auto it = r.find(key);
    if (it == r.end() || !it->is_array() || it->size() < 3) return fallback;
    auto ch = [&](std::size_t i, double d) {
        return i < it->size() && (*it)[i].is_number() ? (*it)[i].get<double>() / 255.0 : d;
    };
    return {ch(0, 1), ch(1, 1), ch(2, 1), ch(3, 1)};
}

gfx::BlendMode blendMode(const json& r) {
    auto it = r.find("blendMode");
    if (it == r.end() || !it->is_string()) return gfx::BlendMode::Normal;
    const auto& s = it->get_ref<const std::string&>();
    if (s == "add") return gfx::BlendMode::Add;
    if (s == "multiply") return gfx::BlendMode::Multiply;
    if (s == "screen") return gfx::BlendMode::Screen;
    return gfx::BlendMode::Normal;
}

std::vector<int> intList(const json& list) {
    std::vector<int> out;
    if (!list.is_array()) return out;
    for (const auto& v : list)
        if (v.is_number()) out.push_back(clampToInt(v.get<double>()));
    return out;
}

} // namespace

AParticle::AParticle(Random& random, ImageLoader loader)
    : random_(random), loader_(std::move(loader)), system_(random) {
    if (!loader_) loader_ = [](const std::string& path) { return gfx::Texture::loadFile(path); };
}

AParticle::~AParticle() = default;

// Adds the expanded forms of sheetRec and animationRec beside the original texts, in a copy. With
// no frames given, "width:32|height:32|numFrames:2" yields frames [1, 2], two SheetInfo entries of
// 32 by 32, and sheetOptions for init. A value that is not an object comes back unchanged.
json AParticle::convertRecord(const json& record) {
    json r = record;
    if (!r.is_object()) return r;
    if (auto it = r.find("sheetRec");
        it != r.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        const json sheet = parsePairs(it->get_ref<const std::string&>());
        const int n = std::clamp(clampToInt(num(sheet, "numFrames", 0)), 0, kMaxSheetFrames);
        const double w = num(sheet, "width", 0), h = num(sheet, "height", 0);
        json frames = r.contains("frames") && r["frames"].is_array() ? r["frames"] : json::array();
        json info = json::array();
        for (int i = 0; i < n; ++i) {
            // The first n entries of a given list are overwritten with 1 to n and later ones stay:
            // with n = 3, [7, 7, 7, 7, 9] becomes [1, 2, 3, 7, 9].
            if (static_cast<std::size_t>(i) < frames.size())
                frames[static_cast<std::size_t>(i)] = i + 1;
            else
                frames.push_back(i + 1);
            info.push_back(
                {{"width", sheet.value("width", json(w))}, {"height", sheet.value("height", json(h))}});
        }
        r["frames"] = frames;
        r["SheetInfo"] = {{"frames", info}};
        r["sheetOptions"] = sheet; // what the image sheet is made from
    }
    if (auto it = r.find("animationRec");
        it != r.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        r["AnimationInfo"] = parsePairs(it->get_ref<const std::string&>());
    return r;
}

void AParticle::init() {
    init(json());
}

void AParticle::init(const json& types) {
    // The system starts even when there are no types, which is all the overload without arguments
    // does.
    system_.start();
    if (!types.is_object()) return;
    for (const auto& [name, record] : types.items()) {
        if (!record.is_object()) continue;
        auto r = std::make_shared<json>(convertRecord(record));
        particles::ParticleType t;
        t.lifeSpan = num(*r, "lifeSpan", t.lifeSpan);
        t.lifeSpanVariance = num(*r, "lifeSpanVariance", 0);
        t.speed = num(*r, "speed", t.speed);
        t.speedVariance = num(*r, "speedVariance", 0);
        t.angle = num(*r, "angle", t.angle);
        t.angleVariance = num(*r, "angleVariance", 0);
        t.gravityX = num(*r, "gravityX", 0);
        t.gravityY = num(*r, "gravityY", 0);
        t.spawnWidth = num(*r, "spawnWidth", 0);
        t.spawnHeight = num(*r, "spawnHeight", 0);
        t.startScale = num(*r, "startScale", 1);
        t.startScaleVariance = num(*r, "startScaleVariance", 0);
        // Falls back on the startScale just read, so it must come after it: a record with only
        // startScale 2 gets endScale 2. endColor depends on startColor in the same way.
        t.endScale = num(*r, "endScale", t.startScale);
        t.endScaleVariance = num(*r, "endScaleVariance", 0);
        t.startRotation = num(*r, "startRotation", 0);
        t.startRotationVariance = num(*r, "startRotationVariance", 0);
        t.rotationSpeed = num(*r, "rotationSpeed", 0);
        t.rotationSpeedVariance = num(*r, "rotationSpeedVariance", 0);
        t.startColor = colour(*r, "startColor", t.startColor);
        t.startColorVariance = colour(*r, "startColorVariance", {0, 0, 0, 0});
        t.endColor = colour(*r, "endColor", t.startColor);
        t.blend = blendMode(*r);
        // Every live particle is drawn each frame: a data file cannot ask for millions.
        t.maxParticles = std::clamp(clampToInt(num(*r, "maxParticles", t.maxParticles)), 0, kMaxParticles);
        if (auto it = r->find("frames"); it != r->end()) t.frames = intList(*it);
        if (auto it = r->find("AnimationInfo"); it != r->end() && it->is_object()) {
            t.animationFrames = intList(it->value("frames", json::array()));
            t.animationFps = num(*it, "fps", 0);
            t.animationLoop = num(*it, "loop", 1) != 0;
        }
        if (auto it = r->find("imagePath"); it != r->end() && it->is_string()) {
            auto tex = loader_(it->get<std::string>());
            // A failed load is only printed: the type is still registered, without a texture, so
            // emitters can be made for it.
            if (!tex) console::print("*debug*\taparticle: cannot open image " + it->get<std::string>());
            if (tex && r->contains("sheetOptions")) {
                const json& so = (*r)["sheetOptions"];
                t.sheet = particles::uniformSheet(
                    tex, clampToInt(num(so, "width", 0)), clampToInt(num(so, "height", 0)),
                    std::clamp(clampToInt(num(so, "numFrames", 0)), 0, kMaxSheetFrames));
                if (!t.sheet) console::print("*debug*\taparticle: bad sheetRec for " + name);
            }
            // An image whose sheet could not be made is used whole.
            if (!t.sheet) t.texture = tex;
        }
        system_.registerType(name, std::move(t));
        // A later init with the same name replaces the kept record, so a pointer from typeRecord
        // must not be held across it.
        records_[name] = std::move(r);
    }
}

const json* AParticle::typeRecord(const std::string& name) const {
    auto it = records_.find(name);
    return it == records_.end() ? nullptr : it->second.get();
}

std::string AParticle::freshName(long long maxNumber) const {
    // Random draws as the name scheme asks; once the range is crowded, the first free number past
    // it, so a full range can never make the draw loop for ever.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The name is not reserved: it counts as taken only once createEmitter has made the
        // emitter, so create it before asking for another.
        std::string name = "e" + std::to_string(random_.integer(1, maxNumber));
        if (!system_.emitter(name)) return name;
    }
    for (long long n = maxNumber + 1;; ++n) {
        std::string name = "e" + std::to_string(n);
        if (!system_.emitter(name)) return name;
    }
}

particles::Emitter* AParticle::makeEmitter(const std::string& type, const std::string& name, double x,
                                           double y, gfx::Group* parent) {
    // Checked before createEmitter, so that an unknown type leaves no emitter behind under that
    // name.
    if (!system_.type(type)) {
        console::print("*debug*\taparticle: unknown particle type " + type);
        return nullptr;
    }
    particles::Emitter* e = system_.createEmitter(name, parent);
    if (!e) return nullptr;
    e->x = 0;
    e->y = 0;
    e->rotation = 0;
    e->markerVisible = false;
    e->x = x;
    e->y = y;
    return e;
}

std::string AParticle::newEmitter(const std::string& type, double x, double y, std::optional<double> rate,
                                  gfx::Group* parent) {
    // Drawn before the type is checked, so a call with an unknown type also advances the random
    // generator, which the particle system is given too.
    const std::string name = freshName(1000);
    particles::Emitter* e = makeEmitter(type, name, x, y, parent);
    if (!e) return "";
    e->looping = true;
    e->setType(system_.type(type), rate.value_or(kContinuousRate), kContinuousDuration, 0);
    e->listener = [](const particles::EmitterEvent&) {};
    e->start();
    return name;
}

std::string AParticle::newOneShotEmitter(const std::string& type, double x, double y,
                                         std::optional<double> rate, DoneFn done, gfx::Group* parent) {
    const std::string name = freshName(10000);
    particles::Emitter* e = makeEmitter(type, name, x, y, parent);
    if (!e) return "";
    e->looping = false;
    e->setType(system_.type(type), rate.value_or(kOneShotRate), 0, 0);
    // Copies of the listener share this flag, so done runs at most once. It is set before
    // deleteEmitter, so an event raised by the deletion would be ignored as well.
    auto reported = std::make_shared<bool>(false);
    e->listener = [this, name, done = std::move(done), reported](const particles::EmitterEvent&) {
        if (*reported) return;
        *reported = true;
        deleteEmitter(name);
        if (done) done({"finished", name});
    };
    // Started last, so an emitter that ends at once already has its listener.
    e->startOneShot();
    return name;
}

particles::Emitter* AParticle::getEmitter(const std::string& name) const {
    return system_.emitter(name);
}

void AParticle::deleteEmitter(const std::string& name) {
    system_.deleteEmitter(name);
}

} // namespace bm
