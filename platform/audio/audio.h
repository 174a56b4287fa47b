#pragma once
// Audio mixer: 32 numbered channels (1 to 32), fully loaded sounds and streamed music, completions
// delivered from update() on the event thread. Two backends: "window" plays through the sound card
// in real time; "headless" decodes the same files on the silent dummy driver but runs the channels
// on the virtual clock given to update(), and records what was played.
#include "platform/files/files.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bm::audio {

inline constexpr int kChannelCount = 32;

namespace detail {
struct Device;
struct SoundData;
struct MusicData;
} // namespace detail

/// A sound decoded completely into memory. Copies share the samples; they are freed with the last
/// copy, and never while a channel plays them (the mixer holds a copy until the channel ends).
class Sound {
  public:
    Sound() = default;
    explicit operator bool() const { return data_ != nullptr; }
    /// Length of one play in milliseconds; 0 for an empty handle.
    double durationMs() const;
    /// The file it came from, as it was named to the loader.
    const std::string& name() const;

  private:
    friend class Mixer;
    std::shared_ptr<const detail::SoundData> data_;
};

/// Music streamed from its file while it plays. Only one music plays at a time (starting a second
/// one stops the first). Shared and released like Sound.
class Music {
  public:
    Music() = default;
    explicit operator bool() const { return data_ != nullptr; }
    /// Length of one play in milliseconds; negative when the decoder cannot tell.
    double durationMs() const;
    const std::string& name() const;

  private:
    friend class Mixer;
    std::shared_ptr<const detail::MusicData> data_;
};

struct Completion {
    int channel = 0;
    bool completed = false; ///< true when it played to its end, false when it was stopped or replaced
};
using CompletionHandler = std::function<void(const Completion&)>;

struct PlayOptions {
    int channel = 0; ///< 1 to 32, or 0: the lowest free channel above the reserved ones
    int loops = 0;   ///< extra repetitions: 0 plays once, n plays n + 1 times, negative repeats until stopped
    CompletionHandler onComplete; ///< called once, from update(), when the channel ends
};

/// One accepted play request.
struct PlayRecord {
    enum class Kind { Sound, Music };
    Kind kind = Kind::Sound;
    std::string name;
    int channel = 0;
    int loops = 0;
    std::int64_t atMs = 0; ///< the clock value last given to update()
};

enum class Backend { Window, Headless };

class Mixer {
  public:
    virtual ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    /// False when no audio device could be opened: every load then fails. The device is opened by
    /// the first call that needs it (this one, a load or a play).
    bool ready() const;

    /// Loads and decodes a whole file; an empty handle when it is missing or not decodable (see lastError).
    /// The decoded samples are kept and handed out again while the file keeps its size and time.
    Sound loadSound(std::string_view name, files::Dir dir);
    Sound loadSound(const std::filesystem::path& path);
    /// Opens a file for streaming; it is checked now, so a missing or broken file fails here.
    Music loadMusic(std::string_view name, files::Dir dir);
    Music loadMusic(const std::filesystem::path& path);
    /// Why the last load failed.
    const std::string& lastError() const { return lastError_; }

    /// Plays on the chosen or a free channel, replacing whatever that channel played.
    /// Returns the channel, or 0 when nothing was played (empty handle, bad channel, no free one).
    int play(const Sound& sound, PlayOptions options = {});
    int play(const Music& music, PlayOptions options = {});

    /// channel 0 means every channel. Stopping reports completed = false to the channel's handler.
    void stop(int channel = 0);
    void pause(int channel = 0);
    void resume(int channel = 0);
    /// Started and not yet ended, paused or not.
    bool isActive(int channel) const;
    bool isPlaying(int channel) const;
    bool isPaused(int channel) const;
    /// The lowest free channel above the reserved ones; 0 when all are busy.
    int findFreeChannel() const;

    /// Keeps channels 1 to count out of the free-channel choice (count is clamped to 0..32).
    /// Returns the number now reserved.
    int reserveChannels(int count);
    int reservedChannels() const { return reserved_; }

    /// Volume 0.0 (silent) to 1.0 (full); channel 0 is the master volume over all channels.
    void setVolume(float volume, int channel = 0);
    float volume(int channel = 0) const;

    /// Whether the system offers audio mixing modes; a desktop has none.
    bool hasMixingModes() const { return false; }
    /// Selects the mode that mixes with other applications' audio; false where there are no modes.
    bool setAmbientMixing() { return false; }

    /// Advances to nowMs (the frame time) and delivers completions. Call once per frame.
    void update(std::int64_t nowMs);
    std::int64_t now() const { return now_; }

    /// The latest accepted play requests, oldest first: every one up to the kPlayedKept latest
    /// (older ones go in batches, so a long run's record stays bounded).
    const std::vector<PlayRecord>& played() const { return played_; }
    static constexpr std::size_t kPlayedKept = 1024;

  protected:
    explicit Mixer(const files::FileSystem& files, bool headless);

    // Backend hooks. ch is 1..32; gen identifies one play on the channel.
    virtual bool startSound(int ch, std::uint64_t gen, const detail::SoundData& s, int loops) = 0;
    virtual bool startMusic(int ch, std::uint64_t gen, const detail::MusicData& m, int loops) = 0;
    virtual void halt(int ch, bool music) = 0;
    virtual void pauseChannel(int ch, bool music) = 0;
    virtual void resumeChannel(int ch, bool music) = 0;
    /// volume is the channel's volume times the master volume.
    virtual void applyVolume(int ch, bool music, float volume) = 0;
    /// Plays that ended by themselves since the last call, in the order they ended.
    virtual void collectFinished(std::vector<std::pair<int, std::uint64_t>>& out) = 0;

  private:
    enum class Kind { None, Sound, Music };
    struct Channel {
        Kind kind = Kind::None;
        std::uint64_t gen = 0;
        bool paused = false;
        std::shared_ptr<const detail::SoundData> sound;
        std::shared_ptr<const detail::MusicData> music;
        CompletionHandler onComplete;
        float volume = 1.0f;
    };
    Sound loadSoundAs(const std::filesystem::path& path, std::string name);
    Music loadMusicAs(const std::filesystem::path& path, std::string name);
    bool validChannel(int ch) const { return ch >= 1 && ch <= kChannelCount; }
    int chooseChannel(int requested) const;
    void end(int ch, bool completed);

    const files::FileSystem& files_;
    bool headless_ = false;
    mutable bool opened_ = false; // the device has been asked for
    mutable std::shared_ptr<detail::Device>
        device_; // keeps the audio device open while any mixer or handle needs it
    mutable bool ready_ = false;
    mutable std::string lastError_;
    std::array<Channel, kChannelCount + 1> channels_{}; // index 0 unused
    int reserved_ = 0;
    float master_ = 1.0f;
    std::int64_t now_ = 0;
    std::uint64_t nextGen_ = 1;
    std::vector<std::pair<CompletionHandler, Completion>> pending_;
    std::vector<PlayRecord> played_;
    void record(PlayRecord r);
    struct Decoded {
        std::filesystem::file_time_type mtime;
        std::uintmax_t size = 0;
        std::shared_ptr<const detail::SoundData> data;
    };
    std::unordered_map<std::string, Decoded> decoded_; // key: path, then the name given
};

/// For a process about to end: an open device on the silent driver is then left to the system
/// rather than closed, since closing waits for the driver's thread (tens of milliseconds). A sound
/// card is still closed as usual, so nothing it plays is cut short.
void leaveSilentDeviceAtExit();

/// Starts loading the audio library on a helper thread (once per process), ahead of the first
/// mixer; the first device opened waits for it.
void preloadLibrary();

/// Makes the mixer of the chosen backend. files resolves names and must outlive the mixer.
std::unique_ptr<Mixer> createMixer(Backend backend, const files::FileSystem& files);

} // namespace bm::audio
