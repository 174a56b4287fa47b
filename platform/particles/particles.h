#pragma once
// Particles: particle types (the look and motion of one kind of particle) and named emitters that
// spawn them. Emitters are display objects; their particles live in the emitter's own coordinates,
// so they move with it. All randomness comes from the Random they are given, so a seeded run repeats exactly.
//
// Units: times in milliseconds unless named otherwise, distances in content units, angles in
// degrees clockwise from +x with y pointing down (so -90 points up), colours 0..1 per channel.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/geometry.h"
#include "platform/core/random.h"
#include "platform/display/display_object.h"
#include "platform/display/image.h"

namespace bm::particles {

/// How a particle looks and moves over its life. Each "variance" widens a value to
/// value +- variance (uniformly drawn per particle).
struct ParticleType {
    /// Frames of the particle picture; without a sheet the whole texture is drawn.
    std::shared_ptr<gfx::ImageSheet> sheet;
    std::shared_ptr<gfx::Texture> texture;
    /// Sheet frames (1-based) a particle may show; without animation each particle picks one at random.
    std::vector<int> frames;
    /// Animation over life: the frames shown one after another, at `animationFps` frames per second
    /// (0: the list is spread evenly over the particle's life). Looped when `animationLoop`.
    std::vector<int> animationFrames;
    double animationFps = 0;
    bool animationLoop = true;

    double lifeSpan = 1000, lifeSpanVariance = 0; ///< ms
    double speed = 100, speedVariance = 0;        ///< units per second at birth
    double angle = -90, angleVariance = 0;        ///< direction of motion at birth
    double gravityX = 0, gravityY = 0;            ///< units per second squared
    double spawnWidth = 0, spawnHeight = 0;       ///< birth area centred on the emitter's origin
    double startScale = 1, startScaleVariance = 0, endScale = 1, endScaleVariance = 0;
    double startRotation = 0, startRotationVariance = 0; ///< degrees
    double rotationSpeed = 0, rotationSpeedVariance = 0; ///< degrees per second
    /// Colour and opacity (alpha) at birth and at death, blended linearly over life.
    Color startColor{1, 1, 1, 1}, startColorVariance{0, 0, 0, 0}, endColor{1, 1, 1, 1};
    gfx::BlendMode blend = gfx::BlendMode::Normal;
    int maxParticles = 256; ///< live particles per emitter; births beyond it are dropped
};

/// A report from an emitter to its listener.
struct EmitterEvent {
    std::string phase; ///< "finished": a one-shot (or non-looping) emitter has nothing left alive
    std::string name;  ///< the emitter's name
};

/// One particle, in the emitter's coordinates.
struct Particle {
    double x = 0, y = 0, vx = 0, vy = 0;
    double age = 0, life = 1; ///< ms
    double scale0 = 1, scale1 = 1;
    double rotation = 0, spin = 0;
    Color color0, color1;
    int frame = 0; ///< sheet frame when not animated
};

class Emitter : public gfx::DisplayObject {
  public:
    /// `random` draws every particle's variances; it must outlive the emitter.
    Emitter(std::string name, Random& random);
    ~Emitter() override;

    const std::string& emitterName() const { return name_; }

    /// Attaches a particle type. `rate`: particles per second while running (continuous) or the
    /// burst size (one-shot); `duration` and `delay` in seconds.
    void setType(std::shared_ptr<const ParticleType> type, double rate, double duration, double delay);
    const std::shared_ptr<const ParticleType>& type() const { return type_; }
    double rate() const { return rate_; }

    bool looping = true;        ///< a continuous emitter starts its duration over when it runs out
    bool markerVisible = false; ///< draws a small cross at the emitter's origin (debugging)
    /// Called from ParticleSystem::update, never from inside advance(); it may delete the emitter.
    std::function<void(const EmitterEvent&)> listener;

    /// Continuous: after the delay, `rate` particles per second for `duration` seconds.
    void start();
    /// One-shot: after the delay, `rate` particles at once; reports "finished" when all have died.
    void startOneShot();
    /// No more births; living particles play out.
    void stop();
    /// Drops every living particle.
    void clearParticles();

    bool isEmitting() const { return state_ == State::Delay || state_ == State::Emitting; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& particles() const { return particles_; }

    /// Advances by dtMs: births, motion, ageing. A report due is kept for takeReport().
    void advance(double dtMs);
    /// The pending report, if any (cleared by the call).
    bool takeReport(EmitterEvent& out);

    double width() const override { return 0; }
    double height() const override { return 0; }
    void draw(gfx::Renderer& r) const override;

  private:
    enum class State { Idle, Delay, Emitting, Draining, Done };
    void spawn(int n);
    class Painter;

    std::string name_;
    Random& random_;
    std::shared_ptr<const ParticleType> type_;
    double rate_ = 0, duration_ = 0, delay_ = 0;
    bool oneShot_ = false;
    State state_ = State::Idle;
    double clock_ = 0; ///< ms into the delay or the emission
    double owed_ = 0;  ///< fractional births carried between frames
    bool reportDue_ = false;
    bool reported_ = false;
    std::vector<Particle> particles_;
    std::unique_ptr<Painter> painter_;
};

/// Particle types by name and emitters by name; update() advances every emitter once per frame.
class ParticleSystem {
  public:
    /// `random` is handed to every emitter made here; it must outlive the system.
    explicit ParticleSystem(Random& random);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    /// Registers (or replaces) a type.
    void registerType(const std::string& name, ParticleType type);
    /// The type of that name, or null.
    std::shared_ptr<const ParticleType> type(const std::string& name) const;

    /// A new emitter owned by `parent` (or, without one, by the system until someone adopts it into
    /// a tree); null when the name is taken.
    Emitter* createEmitter(const std::string& name, gfx::Group* parent = nullptr);
    /// The live emitter of that name, or null (also once its tree has destroyed it).
    Emitter* emitter(const std::string& name) const;
    /// Stops the emitter, drops its particles and destroys it; false when there is none.
    bool deleteEmitter(const std::string& name);
    int emitterCount() const;

    /// Frame update at `nowMs`; the first call only sets the clock. Steps longer than 100 ms are
    /// cut to 100 ms so a long stall does not release a flood of particles. Reports are delivered
    /// after every emitter has advanced. Nothing happens before start().
    void update(double nowMs);
    void start() { running_ = true; }
    bool isRunning() const { return running_; }

  private:
    Random& random_;
    std::map<std::string, std::shared_ptr<const ParticleType>> types_;
    std::map<std::string, gfx::Handle<Emitter>> emitters_;
    std::unique_ptr<gfx::Group> holding_;
    bool running_ = false;
    bool hasLast_ = false;
    double last_ = 0;
};

/// An image sheet of uniform frames, row by row from the top left of the texture; null when the
/// sizes are not positive or the frames do not fit the texture.
std::shared_ptr<gfx::ImageSheet> uniformSheet(std::shared_ptr<gfx::Texture> texture, int width, int height,
                                              int numFrames);

} // namespace bm::particles
