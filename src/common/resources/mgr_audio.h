#pragma once
// The audio manager `mgr_audio`: one looped background music on the reserved channel 1 and any
// number of short effects on channels 2..32, obeying the settings "Settings.Music" and
// "Settings.Sound" (only the number 0 means off) and cfg.debugdisabledaudio (silences all).
// Music id m is "audio/bgm_" + m + ".mp3" (streamed); effect id s is "audio/sfx_" + s + ".mp3"
// (loaded for each play, released when it ends). Repeated requests for one effect within 80 ms
// of the last accepted one are dropped. Read-aloud syllables ("audio/voice/" + id + ".mp3") play
// one after another on their own reserved channel 2, so effects never cut them off.
//
// Dependencies: configuration, settings, log, resource loader, the mixer, the platform clock
// (milliseconds) and a way to install an application-wide system-event handler (used by init).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::audio {
class Mixer;
class Music;
class Sound;
} // namespace bm::audio
namespace bm::app {
enum class SystemEvent; // platform/app/input.h
} // namespace bm::app

namespace bm {

class Cfg;
class Log;
class MgrRes;
class MgrSettings;

class MgrAudio {
  public:
    using ClockMs = std::function<double()>;
    using SystemHandler = std::function<void(app::SystemEvent)>;
    using AddSystemListener = std::function<void(SystemHandler)>;

    static constexpr int kMusicChannel = 1;
    static constexpr int kVoiceChannel = 2;
    /// Silence between two read-aloud syllables.
    static constexpr double kVoiceGapMs = 120;
    /// Runs fn after delayMs of frame time; without one the next syllable follows at once.
    using Schedule = std::function<void(double delayMs, std::function<void()> fn)>;
    static constexpr double kSoundThrottleMs = 80;

    MgrAudio(const Cfg& cfg, MgrSettings& settings, Log& log, const MgrRes& res, audio::Mixer& mixer,
             ClockMs clockMs, AddSystemListener addSystemListener);
    ~MgrAudio();
    MgrAudio(const MgrAudio&) = delete;
    MgrAudio& operator=(const MgrAudio&) = delete;

    /// Default switches (1 when absent), ambient mixing where offered, channels 1 and 2 reserved,
    /// the suspend/resume handler installed.
    void init();

    /// Makes id the current music and plays it looped, unless it already is the current id.
    void playMusic(std::string_view id);
    /// Stops channel 1 and releases the stream; the current id stays.
    void stopMusic();
    void pauseMusic();
    /// False when no music was ever requested; otherwise starts it again from its beginning.
    bool resumeMusic();
    /// Forgets the current music id, so the next playMusic starts its track even when it is the same.
    void forgetMusic() { _MusicID.clear(); }
    /// Plays an effect count times (count <= 0 repeats until stopSound; no count plays once).
    /// Returns the channel, or 0 when nothing was played.
    int playSound(std::string_view id, std::optional<int> count = std::nullopt);
    void stopSound();

    /// How the gap between syllables is timed (the platform's timers).
    void setSchedule(Schedule schedule) { schedule_ = std::move(schedule); }
    /// Reads the syllables aloud ("yi1", "fan1", ...) one after another on the voice channel,
    /// kVoiceGapMs apart, replacing a reading under way. Obeys "Settings.Sound". Plays nothing and
    /// returns false when any syllable has no recording, so an idiom is never read in part.
    bool playVoice(const std::vector<std::string>& syllables);
    void stopVoice();
    /// A reading is under way (a syllable playing or the gap before the next one).
    bool voicePlaying() const { return voiceLeft_ > 0; }
    /// True when every syllable has a recording.
    bool hasVoice(const std::vector<std::string>& syllables) const;
    void pauseSound();
    void resumeSound();
    void stopAudio();
    void pauseAudio();
    void resumeAudio();
    /// Suspend ends a reading and pauses all other audio; resume resumes it; start and exit do nothing.
    void onSystemCall(app::SystemEvent event);

    /// The id of the music last requested; "" when none yet.
    const std::string& musicId() const { return _MusicID; }
    bool hasMusicHandle() const;

  private:
    bool musicOff() const;
    bool soundOff() const;
    void playVoiceAt(std::size_t index, std::uint64_t gen);

    const Cfg& cfg_;
    MgrSettings& settings_;
    Log& log_;
    const MgrRes& res_;
    audio::Mixer& mixer_;
    ClockMs clock_;
    AddSystemListener addSystemListener_;

    std::string _MusicID;
    std::unique_ptr<audio::Music> _MusicHandle;
    std::map<std::string, double, std::less<>> lastPlayMs_;

    Schedule schedule_;
    std::vector<audio::Sound> voice_; ///< the reading under way, loaded before its first syllable
    std::uint64_t voiceGen_ = 0;      ///< bumped by every new reading and stop, so stale steps end
    std::size_t voiceLeft_ = 0;
};

} // namespace bm
