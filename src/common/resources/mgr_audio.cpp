/*
 * Plays one looping music track, short sound effects, and voice readings put together from one
 * recording per syllable, all through a shared mixer. init must run before use: it fills in
 * missing settings, reserves channels and registers for system events. Music and voice use fixed
 * channels, while effects take the one the mixer returns. _MusicID remembers the wanted track even
 * when nothing plays, which lets resumeMusic start it later. voiceGen_ numbers the readings, so
 * that callbacks and timers of an ended reading do nothing.
 */
#include "src/common/resources/mgr_audio.h"

#include "platform/app/input.h"
#include "platform/audio/audio.h"
#include "src/common/frame/log.h"
#include "src/common/frame/mgr_settings.h"
#include "src/common/resources/mgr_cfg.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/sptools.h"

#include <utility>

namespace bm {

MgrAudio::MgrAudio(const Cfg& cfg, MgrSettings& settings, Log& log, const MgrRes& res, audio::Mixer& mixer,
                   ClockMs clockMs, AddSystemListener addSystemListener)
    : cfg_(cfg), settings_(settings), log_(log), res_(res), mixer_(mixer), clock_(std::move(clockMs)),
      addSystemListener_(std::move(addSystemListener)) {}

MgrAudio::~MgrAudio() = default;

void MgrAudio::init() {
    _MusicHandle.reset();
    _MusicID.clear();
    // Defaults are written only where nothing is stored, so a saved 0 stays off.
    if (settings_.get("Settings.Sound").isNil()) settings_.set("Settings.Sound", 1);
    if (settings_.get("Settings.Music").isNil()) settings_.set("Settings.Music", 1);
    if (mixer_.hasMixingModes()) {
        log_.debug("mgr_audio: audio mixing modes offered, selecting ambient");
        mixer_.setAmbientMixing();
    }
    mixer_.reserveChannels(kVoiceChannel);
    // The listener captures this, so the manager must outlive its registration. Without a listener
    // function, suspending and resuming do not reach onSystemCall.
    if (addSystemListener_)
        addSystemListener_([this](app::SystemEvent e) {
            SpTools::safe_call("mgr_audio.onSystemResume", nullptr, [this, e] { onSystemCall(e); });
        });
}

// Only the number 0 switches off; a missing or odd value leaves audio on.
bool MgrAudio::musicOff() const {
    // Read afresh on each request, so a changed setting takes effect at the next play; it does not
    // stop a track already running.
    Value v = settings_.get("Settings.Music");
    return cfg_.debugdisabledaudio || (v.isNumber() && v.asNumber() == 0);
}

bool MgrAudio::soundOff() const {
    Value v = settings_.get("Settings.Sound");
    return cfg_.debugdisabledaudio || (v.isNumber() && v.asNumber() == 0);
}

bool MgrAudio::hasMusicHandle() const {
    return _MusicHandle && static_cast<bool>(*_MusicHandle);
}

void MgrAudio::playMusic(std::string_view id) {
    // stopMusic keeps _MusicID, so asking again for the same track after a stop returns here;
    // resumeMusic is the way to restart it.
    if (id == _MusicID) return;
    // Recorded before the off switch is checked, so a track requested while music is off can still
    // be started by resumeMusic.
    _MusicID = std::string(id);
    if (musicOff()) return;
    stopMusic();
    audio::Music music = res_.loadStream("audio/bgm_" + _MusicID + ".mp3");
    if (!music) return;
    _MusicHandle = std::make_unique<audio::Music>(music);
    audio::PlayOptions opts;
    opts.channel = kMusicChannel;
    opts.loops = -1;
    if (mixer_.play(*_MusicHandle, opts) == 0) log_.error("playMusic Error", _MusicID);
}

void MgrAudio::stopMusic() {
    mixer_.stop(kMusicChannel);
    _MusicHandle.reset();
}

void MgrAudio::pauseMusic() {
    if (mixer_.isPlaying(kMusicChannel)) mixer_.pause(kMusicChannel);
}

bool MgrAudio::resumeMusic() {
    if (_MusicID.empty()) return false;
    // The id is moved out and cleared because playMusic ignores a request for the current id. The
    // track is therefore stopped and played again rather than unpaused. The result tells only that
    // a track was remembered, not that it is heard.
    std::string id = std::move(_MusicID);
    _MusicID.clear();
    playMusic(id);
    return true;
}

int MgrAudio::playSound(std::string_view id, std::optional<int> count) {
    if (id.empty()) return 0;
    // count is the number of plays, loops the repeats after the first: 3 gives 2, and no count
    // gives 0. A count of 0 or less ends up as -1, the value playMusic uses for its looping track.
    int loops = count ? *count - 1 : 0;
    if (soundOff()) return 0;
    double now = clock_ ? clock_() : 0;
    auto it = lastPlayMs_.find(id);
    // A dropped request does not renew the time, so the window runs from the last accepted one and
    // a steady stream of requests still sounds now and then.
    if (it != lastPlayMs_.end() && now - it->second <= kSoundThrottleMs) return 0;
    // Stored before loading, so a missing file is not looked up again on every request within the
    // window.
    lastPlayMs_[std::string(id)] = now;

    audio::Sound sound = res_.loadSound("audio/sfx_" + std::string(id) + ".mp3");
    if (!sound) return 0;
    audio::PlayOptions opts;
    opts.loops = loops < 0 ? -1 : loops;
    // The mixer holds the sound until its channel ends, so the samples are released then.
    opts.onComplete = [this](const audio::Completion&) { log_.debug("audiocomplete"); };
    int channel = mixer_.play(sound, std::move(opts));
    if (channel == 0) log_.error("playSound Error", std::string(id), loops);
    return channel;
}

// Loads each recording to find out; one missing or empty syllable makes the whole reading
// unavailable.
bool MgrAudio::hasVoice(const std::vector<std::string>& syllables) const {
    if (syllables.empty()) return false;
    for (const auto& s : syllables)
        if (s.empty() || !res_.loadSound("audio/voice/" + s + ".mp3")) return false;
    return true;
}

bool MgrAudio::playVoice(const std::vector<std::string>& syllables) {
    // Comes first, so the previous reading ends even when the new one cannot start.
    stopVoice();
    if (soundOff() || syllables.empty()) return false;
    // All recordings are gathered before the first one plays, so a missing syllable prevents the
    // reading instead of breaking it off midway.
    std::vector<audio::Sound> sounds;
    for (const auto& s : syllables) {
        audio::Sound sound = s.empty() ? audio::Sound{} : res_.loadSound("audio/voice/" + s + ".mp3");
        if (!sound) {
            log_.debug("mgr_audio: no recording of the syllable", s);
            return false;
        }
        sounds.push_back(std::move(sound));
    }
    voice_ = std::move(sounds);
    voiceLeft_ = voice_.size();
    playVoiceAt(0, voiceGen_);
    return true;
}

// Plays one syllable and chains the next from its completion. With three syllables, the first
// completion sets voiceLeft_ to 2 and queues index 1; the third sets it to 0 and releases the
// recordings.
void MgrAudio::playVoiceAt(std::size_t index, std::uint64_t gen) {
    // The generation is checked again here because a gap timer may fire after stopVoice: a timer
    // holding 5 does nothing once voiceGen_ is 6.
    if (gen != voiceGen_ || index >= voice_.size()) return;
    audio::PlayOptions opts;
    opts.channel = kVoiceChannel;
    opts.onComplete = [this, index, gen](const audio::Completion& c) {
        // A stop or a newer reading has taken the channel: this reading ends here.
        if (!c.completed || gen != voiceGen_) return;
        voiceLeft_ = voice_.size() - index - 1;
        if (voiceLeft_ == 0) {
            voice_.clear();
            return;
        }
        auto next = [this, index, gen] { playVoiceAt(index + 1, gen); };
        if (schedule_)
            schedule_(kVoiceGapMs, std::move(next));
        else
            next();
    };
    // A syllable that cannot start ends the whole reading, since no completion would come to carry
    // it on.
    if (mixer_.play(voice_[index], std::move(opts)) == 0) {
        log_.error("playVoice Error", index);
        voice_.clear();
        voiceLeft_ = 0;
    }
}

void MgrAudio::stopVoice() {
    // Raised before the channel is stopped, so a completion caused by that stop already sees an
    // outdated generation. It also cancels a reading that is between syllables, when no channel is
    // active.
    ++voiceGen_;
    voiceLeft_ = 0;
    voice_.clear();
    if (mixer_.isActive(kVoiceChannel)) mixer_.stop(kVoiceChannel);
}

void MgrAudio::stopSound() {
    // Needed besides the loop: in the gap between two syllables the voice channel may be idle, and
    // only the new generation keeps the next one from starting.
    stopVoice();
    for (int ch = kMusicChannel + 1; ch <= audio::kChannelCount; ++ch)
        if (mixer_.isActive(ch)) mixer_.stop(ch);
}

void MgrAudio::pauseSound() {
    for (int ch = kMusicChannel + 1; ch <= audio::kChannelCount; ++ch)
        if (mixer_.isPlaying(ch)) mixer_.pause(ch);
}

void MgrAudio::resumeSound() {
    // Resumes whatever is paused on these channels, whoever paused it; stopped sounds stay silent.
    for (int ch = kMusicChannel + 1; ch <= audio::kChannelCount; ++ch)
        if (mixer_.isPaused(ch)) mixer_.resume(ch);
}

// The track's id survives, so a later resumeAudio brings the music back but not the effects.
void MgrAudio::stopAudio() {
    stopSound();
    stopMusic();
}

void MgrAudio::pauseAudio() {
    pauseSound();
    pauseMusic();
}

void MgrAudio::resumeAudio() {
    resumeSound();
    resumeMusic();
}

void MgrAudio::onSystemCall(app::SystemEvent event) {
    // Events other than Suspend and Resume are ignored.
    if (event == app::SystemEvent::Suspend) {
        // A reading half heard before leaving is not worth finishing on return; its gap timer
        // must not start a syllable while away either.
        stopVoice();
        pauseAudio();
    } else if (event == app::SystemEvent::Resume)
        resumeAudio();
}

} // namespace bm
