/*
 * Simulates and draws streams and bursts of particles. ParticleSystem::update() measures a capped
 * time step, advances the live emitters, and only then delivers the reports they left pending.
 * Emitter::advance() ages and moves the existing particles before it runs the delay, emission and
 * draining states, so a newborn particle starts moving on the next step. The emitters of a system
 * share one Random, so the order of the draws is part of the result. Emitter::draw() blends size
 * and colour by age and passes one reused painter to the renderer.
 */
#include "platform/particles/particles.h"

#include "platform/core/numbers.h"

#include <algorithm>
#include <cmath>

#include "platform/core/random.h"
#include "platform/display/renderer.h"

namespace bm::particles {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxStepMs = 100;

double vary(Random& rng, double v, double variance) {
    return variance != 0 ? v + variance * (2.0 * rng.real() - 1.0) : v;
}

// Clamping comes after the variation: a channel of 0.9 with variance 0.3 may reach 1.2 and is cut
// to 1.
Color varyColor(Random& rng, const Color& c, const Color& var) {
    // Channels drawn in a fixed order: a braced list is evaluated left to right.
    return Color{std::clamp(vary(rng, c.r, var.r), 0.0, 1.0), std::clamp(vary(rng, c.g, var.g), 0.0, 1.0),
                 std::clamp(vary(rng, c.b, var.b), 0.0, 1.0), std::clamp(vary(rng, c.a, var.a), 0.0, 1.0)};
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

} // namespace

// Draws one particle: a frame (or the whole texture) centred on its origin. The emitter moves a
// single painter from particle to particle, so the renderer applies each particle's transform,
// opacity, colour and blend exactly as for any display object.
class Emitter::Painter : public gfx::DisplayObject {
  public:
    const gfx::Texture* texture = nullptr;
    Bounds src;
    double w = 0, h = 0;
    Color fallback;

    double width() const override { return w; }
    double height() const override { return h; }
    void draw(gfx::Renderer& r) const override {
        const Bounds dst{-w / 2, -h / 2, w / 2, h / 2};
        if (texture)
            r.drawTexture(*texture, src, dst);
        else
            r.fillRect(dst, fallback);
    }
};

Emitter::Emitter(std::string name, Random& random)
    : name_(std::move(name)), random_(random), painter_(std::make_unique<Painter>()) {}

Emitter::~Emitter() = default;

// Leaves state, clock and living particles alone. Those keep the speed, life and colours drawn at
// birth, but take gravity, pictures and blend from the new type. The duration is stored unclamped
// because advance() gives zero or less its own meaning.
void Emitter::setType(std::shared_ptr<const ParticleType> type, double rate, double duration, double delay) {
    type_ = std::move(type);
    rate_ = std::max(0.0, rate);
    duration_ = duration;
    delay_ = std::max(0.0, delay);
}

// Restarts from the delay even in mid-run and keeps living particles. Clearing both flags drops an
// untaken report and allows one new one.
void Emitter::start() {
    oneShot_ = false;
    state_ = State::Delay;
    clock_ = 0;
    owed_ = 0;
    reportDue_ = reported_ = false;
}

void Emitter::startOneShot() {
    start();
    // Set after start(), which clears it.
    oneShot_ = true;
}

void Emitter::stop() {
    // An emitter that was never started stays Idle and so reports nothing. One stopped during its
    // delay still drains and reports.
    if (isEmitting()) state_ = State::Draining;
}

void Emitter::clearParticles() {
    particles_.clear();
}

bool Emitter::takeReport(EmitterEvent& out) {
    if (!reportDue_) return false;
    reportDue_ = false;
    out = {"finished", name_};
    return true;
}

// Births over the limit are lost, not postponed: with 250 alive, a limit of 256 and n of 10, six
// are born. Reordering the draws below would change every seeded run that uses them.
void Emitter::spawn(int n) {
    if (!type_) return;
    const ParticleType& t = *type_;
    for (int i = 0; i < n && static_cast<int>(particles_.size()) < t.maxParticles; ++i) {
        Particle p;
        p.x = t.spawnWidth != 0 ? t.spawnWidth * (random_.real() - 0.5) : 0;
        p.y = t.spawnHeight != 0 ? t.spawnHeight * (random_.real() - 0.5) : 0;
        // With y pointing down, angle -90 and speed 100 give a vy of -100, which is upward.
        const double a = vary(random_, t.angle, t.angleVariance) * kPi / 180.0;
        const double s = vary(random_, t.speed, t.speedVariance);
        p.vx = std::cos(a) * s;
        p.vy = std::sin(a) * s;
        // At least 1 ms, so that draw() can divide age by life.
        p.life = std::max(1.0, vary(random_, t.lifeSpan, t.lifeSpanVariance));
        p.scale0 = std::max(0.0, vary(random_, t.startScale, t.startScaleVariance));
        p.scale1 = std::max(0.0, vary(random_, t.endScale, t.endScaleVariance));
        p.rotation = vary(random_, t.startRotation, t.startRotationVariance);
        p.spin = vary(random_, t.rotationSpeed, t.rotationSpeedVariance);
        p.color0 = varyColor(random_, t.startColor, t.startColorVariance);
        p.color1 = t.endColor;
        if (!t.frames.empty())
            p.frame = t.frames[static_cast<std::size_t>(
                random_.integer(0, static_cast<long long>(t.frames.size()) - 1))];
        else
            p.frame = t.sheet ? 1 : 0;
        particles_.push_back(p);
    }
}

void Emitter::advance(double dtMs) {
    if (dtMs <= 0) return;
    const double dt = dtMs / 1000.0;
    const double gx = type_ ? type_->gravityX : 0, gy = type_ ? type_->gravityY : 0;
    std::erase_if(particles_, [&](Particle& p) {
        p.age += dtMs;
        if (p.age >= p.life) return true;
        // Velocity changes before position: from rest, gravity 100 over a 0.1 s step gives speed
        // 10 and a move of 1 unit.
        p.vx += gx * dt;
        p.vy += gy * dt;
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        p.rotation += p.spin * dt;
        return false;
    });

    double left = dtMs;
    if (state_ == State::Delay) {
        clock_ += left;
        if (clock_ < delay_ * 1000.0) return;
        // Time past the delay counts as emission: a delay of 250 ms, a clock of 240 and a step of
        // 20 leave 10 ms.
        left = clock_ - delay_ * 1000.0;
        clock_ = 0;
        if (oneShot_) {
            // The whole burst is born in this step; a rate of 2.5 rounds to 3. If nothing is born,
            // the draining check below finishes the emitter in the same call.
            spawn(clampToInt(std::round(rate_)));
            state_ = State::Draining;
        } else {
            state_ = State::Emitting;
        }
    }
    if (state_ == State::Emitting) {
        const double durationMs = duration_ * 1000.0;
        // A looping emitter without a positive duration emits until stopped.
        const bool endless = durationMs <= 0 && looping;
        double span = left;
        // The last step counts only up to the end: a duration of 1000 ms, a clock of 990 and a
        // step of 20 give 10 ms of births.
        if (!endless && !looping) span = std::min(left, std::max(0.0, durationMs - clock_));
        // At 30 per second, 16 ms steps add 0.48 each: the sum passes 1 on the third step, one
        // particle is born and 0.44 is carried on.
        owed_ += rate_ * span / 1000.0;
        // The tolerance keeps steady rates from losing a birth to rounding (ten 0.1s short of 1).
        const int n = clampToInt(std::floor(owed_ + 1e-9));
        owed_ -= n;
        spawn(n);
        clock_ += left;
        // The overrun is kept when looping, so a clock of 1010 in a duration of 1000 restarts at
        // 10.
        if (!endless && clock_ >= durationMs) {
            if (looping)
                clock_ = std::fmod(clock_, durationMs);
            else
                state_ = State::Draining;
        }
    }
    if (state_ == State::Draining && particles_.empty()) {
        state_ = State::Done;
        // Only flagged here: the listener may delete the emitter, which must not happen while
        // advance() is running.
        if (!reported_) reportDue_ = reported_ = true;
    }
}

void Emitter::draw(gfx::Renderer& r) const {
    if (markerVisible) {
        r.fillRect({-4, -0.5, 4, 0.5}, {1, 0, 0, 1});
        r.fillRect({-0.5, -4, 0.5, 4}, {1, 0, 0, 1});
    }
    if (!type_ || particles_.empty()) return;
    const ParticleType& t = *type_;
    Painter& pt = *painter_;
    pt.blend = t.blend;
    const gfx::Texture* tex = t.sheet ? t.sheet->texture().get() : t.texture.get();
    pt.texture = tex;
    // The whole texture has one size for all particles; with a sheet the size is set for each
    // frame in the loop.
    if (tex && !t.sheet) {
        pt.src = {0, 0, double(tex->width()), double(tex->height())};
        pt.w = tex->width();
        pt.h = tex->height();
    } else if (!tex) {
        pt.w = pt.h = 4;
    }
    const auto& anim = t.animationFrames;
    for (const Particle& p : particles_) {
        const double f = std::clamp(p.age / p.life, 0.0, 1.0);
        if (t.sheet) {
            int frame = p.frame;
            if (!anim.empty()) {
                const auto count = static_cast<long long>(anim.size());
                // Either by time (250 ms at 12 frames per second gives index 3) or by share of
                // life (0.5 of 4 frames gives index 2).
                long long i = t.animationFps > 0 ? static_cast<long long>(p.age / 1000.0 * t.animationFps)
                                                 : static_cast<long long>(f * static_cast<double>(count));
                // Index 5 of 4 frames wraps to 1 when looping and otherwise holds at 3.
                i = t.animationLoop ? i % count : std::min(i, count - 1);
                frame = anim[static_cast<std::size_t>(i)];
            }
            // A frame number outside the sheet hides the particle but leaves it alive.
            if (frame < 1 || frame > t.sheet->numFrames()) continue;
            const gfx::SheetFrame& sf = t.sheet->frame(frame);
            pt.src = t.sheet->texturePixels(frame);
            pt.w = sf.width;
            pt.h = sf.height;
        }
        pt.x = p.x;
        pt.y = p.y;
        pt.rotation = p.rotation;
        pt.xScale = pt.yScale = lerp(p.scale0, p.scale1, f);
        const Color c{lerp(p.color0.r, p.color1.r, f), lerp(p.color0.g, p.color1.g, f),
                      lerp(p.color0.b, p.color1.b, f), lerp(p.color0.a, p.color1.a, f)};
        pt.alpha = c.a;
        pt.tint = {c.r, c.g, c.b, 1};
        pt.fallback = {1, 1, 1, 1};
        r.drawObject(pt);
    }
}

// ---- ParticleSystem ----

ParticleSystem::ParticleSystem(Random& random) : random_(random), holding_(std::make_unique<gfx::Group>()) {}

ParticleSystem::~ParticleSystem() = default;

// Emitters hold a shared pointer to the type they were given, so replacing a name does not change
// them until setType() is called again.
void ParticleSystem::registerType(const std::string& name, ParticleType type) {
    types_[name] = std::make_shared<const ParticleType>(std::move(type));
}

std::shared_ptr<const ParticleType> ParticleSystem::type(const std::string& name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second;
}

// The map holds only a handle; the parent group owns the emitter. A name whose emitter has been
// destroyed is free again, and its stale entry is overwritten.
Emitter* ParticleSystem::createEmitter(const std::string& name, gfx::Group* parent) {
    if (emitter(name)) return nullptr;
    gfx::Group* owner = parent ? parent : holding_.get();
    Emitter* e = owner->insert(std::make_unique<Emitter>(name, random_));
    emitters_[name] = e;
    return e;
}

Emitter* ParticleSystem::emitter(const std::string& name) const {
    auto it = emitters_.find(name);
    return it == emitters_.end() ? nullptr : it->second.get();
}

bool ParticleSystem::deleteEmitter(const std::string& name) {
    Emitter* e = emitter(name);
    // Erased before the null check, so a stale entry goes too.
    emitters_.erase(name);
    if (!e) return false;
    e->stop();
    e->clearParticles();
    if (e->parent()) e->removeSelf();
    return true;
}

int ParticleSystem::emitterCount() const {
    int n = 0;
    for (const auto& [name, h] : emitters_)
        if (h) ++n;
    return n;
}

void ParticleSystem::update(double nowMs) {
    if (!running_) return;
    if (!hasLast_) {
        hasLast_ = true;
        last_ = nowMs;
        return;
    }
    // A clock that runs backwards gives 0, which advance() ignores. After a 500 ms stall only 100
    // ms are played and the rest is dropped, because last_ still moves to nowMs.
    const double dt = std::clamp(nowMs - last_, 0.0, kMaxStepMs);
    last_ = nowMs;
    std::erase_if(emitters_, [](const auto& kv) { return !kv.second; });

    // Listeners may create and delete emitters, so advance over a copy and reach each by handle.
    std::vector<gfx::Handle<Emitter>> live;
    live.reserve(emitters_.size());
    for (const auto& [name, h] : emitters_)
        live.push_back(h);
    for (auto* e : gfx::live(live))
        e->advance(dt);
    for (const auto& h : live) {
        auto* e = h.get();
        EmitterEvent ev;
        // An earlier listener may have deleted this emitter, hence the null check. A report is
        // used up even when no listener is set.
        if (!e || !e->takeReport(ev) || !e->listener) continue;
        auto fn = e->listener; // the listener may destroy the emitter that holds it
        fn(ev);
    }
}

// For a texture of 100 by 64 and five frames of 32 by 32 there are 3 columns and 2 rows, and the
// fifth frame sits at x 32, y 32. Leftover pixels at the right and bottom stay unused.
std::shared_ptr<gfx::ImageSheet> uniformSheet(std::shared_ptr<gfx::Texture> texture, int width, int height,
                                              int numFrames) {
    if (!texture || width <= 0 || height <= 0 || numFrames <= 0) return nullptr;
    const int cols = texture->width() / width;
    if (cols <= 0) return nullptr;
    // In 64 bits: frame counts and sizes come from data files.
    const long long rows = numFrames / cols + (numFrames % cols != 0);
    // Checked before the reserve below, so an oversized frame count returns null without claiming
    // memory for it.
    if (rows * height > texture->height()) return nullptr;
    std::vector<gfx::SheetFrame> frames;
    frames.reserve(static_cast<std::size_t>(numFrames));
    for (int i = 0; i < numFrames; ++i) {
        gfx::SheetFrame f;
        f.x = (i % cols) * width;
        f.y = (i / cols) * height;
        f.width = width;
        f.height = height;
        frames.push_back(f);
    }
    return gfx::ImageSheet::create(std::move(texture), std::move(frames));
}

} // namespace bm::particles
