#pragma once
// The particle module `aparticle`: registers the particle types of "dat/particle.jsn" with the
// particle facility and makes named emitters, continuous or one-shot.
//
// A particle type record is a JSON object. These keys are converted first:
//   imagePath     image that holds the particle frames (opened through the image loader)
//   sheetRec      "width:W|height:H|numFrames:N": a sheet of N uniform W x H frames; the record
//                 gets `frames` 1..N (replacing the first N entries of a given list) and
//                 `SheetInfo` {frames: N x {width, height}}
//   animationRec  "frames:1,2,3|fps:12|loop:1": becomes `AnimationInfo` (frames a list of numbers,
//                 every other value a number); the frames play over each particle's life, at `fps`
//                 frames per second when given (else spread over the life), looped unless loop is 0
// and these select the particle's look and motion (all optional; times in ms, angles in degrees
// clockwise from +x with y down, so -90 is up; colours [r, g, b, a] at 0..255):
//   lifeSpan, lifeSpanVariance, speed, speedVariance, angle, angleVariance, gravityX, gravityY,
//   spawnWidth, spawnHeight, startScale, startScaleVariance, endScale, endScaleVariance,
//   startRotation, startRotationVariance, rotationSpeed, rotationSpeedVariance,
//   startColor, startColorVariance, endColor, blendMode ("normal", "add", "multiply", "screen"),
//   maxParticles.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/display/display_object.h"
#include "platform/particles/particles.h"

namespace bm {

class AParticle {
  public:
    /// Opens a particle image by its `imagePath`; null when it cannot be read.
    using ImageLoader = std::function<std::shared_ptr<gfx::Texture>(const std::string& imagePath)>;
    /// Called once when a one-shot emitter is done, with phase "finished" and the emitter's name.
    using DoneFn = std::function<void(const particles::EmitterEvent&)>;

    /// Without a loader, `imagePath` is opened as a file path. `random` draws the particles and the
    /// emitter names; it must outlive the facility.
    explicit AParticle(Random& random, ImageLoader loader = {});
    ~AParticle();
    AParticle(const AParticle&) = delete;
    AParticle& operator=(const AParticle&) = delete;

    /// Starts the facility's per-frame update and registers every type of `types` (an object from
    /// type name to record; anything else registers nothing).
    void init(const nlohmann::json& types);
    void init();

    /// A running continuous emitter at (x, y), `rate` particles per second (12 when absent), owned
    /// by `parent` or, without one, held until adopted into a tree. Returns its name, or "" for an
    /// unknown type.
    std::string newEmitter(const std::string& type, double x, double y, std::optional<double> rate = {},
                           gfx::Group* parent = nullptr);
    /// A one-shot emitter: a burst of `rate` particles (8 when absent); once they have all died it
    /// deletes itself and calls `done`. Returns its name, or "" for an unknown type.
    std::string newOneShotEmitter(const std::string& type, double x, double y,
                                  std::optional<double> rate = {}, DoneFn done = {},
                                  gfx::Group* parent = nullptr);
    /// The emitter's display object, or null.
    particles::Emitter* getEmitter(const std::string& name) const;
    /// Stops the emitter, clears its particles and deletes it.
    void deleteEmitter(const std::string& name);

    /// Frame update (the frame loop calls it with the frame time in ms).
    void update(double nowMs) { system_.update(nowMs); }

    /// The converted record of a registered type (the image sheet itself lives in the facility).
    const nlohmann::json* typeRecord(const std::string& name) const;
    particles::ParticleSystem& facility() { return system_; }

    /// Applies the sheetRec and animationRec conversions to a copy of the record.
    static nlohmann::json convertRecord(const nlohmann::json& record);

  private:
    std::string freshName(long long maxNumber) const;
    particles::Emitter* makeEmitter(const std::string& type, const std::string& name, double x, double y,
                                    gfx::Group* parent);

    Random& random_;
    ImageLoader loader_;
    particles::ParticleSystem system_;
    std::map<std::string, std::shared_ptr<const nlohmann::json>> records_;
};

} // namespace bm
