/*
 * Plays sounds and music through an SDL_mixer library loaded at run time, on channels numbered
 * from 1. The first part binds the library and shares one audio device among mixers; Mixer opens
 * that device on first need, loads files and tracks what each channel is playing. Whatever ends a
 * channel goes through end(), which frees it and queues its handler. update() collects natural
 * ends from the backend and calls the queued handlers, so without it no completion is delivered.
 */
#include "platform/audio/audio.h"

#include "platform/audio/audio_impl.h"
#include "platform/core/console.h"
#include "platform/native/native_library.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace bm::audio {
namespace detail {
namespace {
std::mutex g_deviceMutex;
// Weak, so the device can close when its last user lets go, and a later acquireDevice() then opens
// a new one.
std::weak_ptr<Device> g_device;

Mix g_mix; // written once on the loading thread, read after mixLibrary().get()

native::BackgroundLibrary& mixLibrary() {
    // The soname of SDL_mixer 2's stable ABI.
    // Never destroyed: the silent driver's thread, left running at exit, still calls into it.
    static auto* lib = new native::BackgroundLibrary(
        "libSDL2_mixer-2.0.so.0", [](const native::Library& l, std::string& error) {
            // Filled locally and copied to g_mix only when each symbol was found. The && chain
            // stops at the first that fails, so `error` is about that one.
            Mix m;
            bool ok = native::bindSymbol(l, "Mix_Init", m.Init, error) &&
                      native::bindSymbol(l, "Mix_Quit", m.Quit, error) &&
                      native::bindSymbol(l, "Mix_OpenAudio", m.OpenAudio, error) &&
                      native::bindSymbol(l, "Mix_CloseAudio", m.CloseAudio, error) &&
                      native::bindSymbol(l, "Mix_QuerySpec", m.QuerySpec, error) &&
                      native::bindSymbol(l, "Mix_AllocateChannels", m.AllocateChannels, error) &&
                      native::bindSymbol(l, "Mix_LoadWAV", m.LoadWAV, error) &&
                      native::bindSymbol(l, "Mix_LoadMUS", m.LoadMUS, error) &&
                      native::bindSymbol(l, "Mix_FreeChunk", m.FreeChunk, error) &&
                      native::bindSymbol(l, "Mix_FreeMusic", m.FreeMusic, error) &&
                      native::bindSymbol(l, "Mix_MusicDuration", m.MusicDuration, error) &&
                      native::bindSymbol(l, "Mix_ChannelFinished", m.ChannelFinished, error) &&
                      native::bindSymbol(l, "Mix_HookMusicFinished", m.HookMusicFinished, error) &&
                      native::bindSymbol(l, "Mix_PlayChannel", m.PlayChannel, error) &&
                      native::bindSymbol(l, "Mix_PlayMusic", m.PlayMusic, error) &&
                      native::bindSymbol(l, "Mix_HaltChannel", m.HaltChannel, error) &&
                      native::bindSymbol(l, "Mix_HaltMusic", m.HaltMusic, error) &&
                      native::bindSymbol(l, "Mix_Pause", m.Pause, error) &&
                      native::bindSymbol(l, "Mix_PauseMusic", m.PauseMusic, error) &&
                      native::bindSymbol(l, "Mix_Resume", m.Resume, error) &&
                      native::bindSymbol(l, "Mix_ResumeMusic", m.ResumeMusic, error) &&
                      native::bindSymbol(l, "Mix_Volume", m.Volume, error) &&
                      native::bindSymbol(l, "Mix_VolumeMusic", m.VolumeMusic, error);
            if (ok) g_mix = m;
            return ok;
        });
    return *lib;
}

// Starts SDL audio on the default or the dummy driver and opens SDL_mixer on it.
bool openDevice(bool dummy, std::string& error) {
    const Mix* m = mix(&error);
    if (!m) return false;
    // SDL picks its driver when audio starts, so the hint has to be set before that and is of no
    // use once audio is running.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (dummy)
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        else
            SDL_ResetHint(SDL_HINT_AUDIODRIVER); // a headless mixer earlier in this process may have set it
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    m->Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    if (m->OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        // Read before the clean-up, whose own SDL calls could replace the error text.
        error = Mix_GetError();
        m->Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}
} // namespace

void preloadMix() {
    mixLibrary().start();
}

const Mix* mix(std::string* error) {
    if (mixLibrary().get()) return &g_mix;
    if (error) *error = "cannot load the audio library: " + mixLibrary().error();
    return nullptr;
}

// Chunks and music exist only once the library is loaded.
void freeChunk(Mix_Chunk* chunk) {
    g_mix.FreeChunk(chunk);
}
void freeMusic(Mix_Music* music) {
    g_mix.FreeMusic(music);
}

std::atomic<bool> g_leaveSilentDevice{false};

// Undoes openDevice() in reverse order. With g_leaveSilentDevice set, a silent device is only
// paused and left open; a real one is still closed.
Device::~Device() {
    if (dummy && g_leaveSilentDevice) {
        SDL_PauseAudio(1); // its thread then only waits, until the process ends
        return;
    }
    g_mix.CloseAudio();
    g_mix.Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Gives the live device if there is one, whatever `headless` says, and otherwise opens one. The
// lock covers the whole opening, so two callers cannot both open it. A window mixer falls back to
// the dummy driver when the default one fails; null means no driver could be opened.
std::shared_ptr<Device> acquireDevice(bool headless, std::string& error) {
    std::lock_guard lock(g_deviceMutex);
    if (auto d = g_device.lock()) return d;

    bool dummy = headless;
    if (!openDevice(dummy, error)) {
        if (headless) return nullptr;
        // No sound card here: keep the game running on the silent driver.
        console::print("audio: cannot open the audio device (" + error + "), playing silently");
        dummy = true;
        if (!openDevice(dummy, error)) return nullptr;
    }
    g_mix.AllocateChannels(kChannelCount);

    auto d = std::shared_ptr<Device>(new Device);
    Uint16 format = 0;
    // The format is read back rather than assumed from what was asked for; 16-bit samples give 16
    // / 8 = 2 bytes. loadSoundAs() uses these figures to turn bytes into milliseconds.
    g_mix.QuerySpec(&d->frequency, &format, &d->channels);
    d->bytesPerSample = SDL_AUDIO_BITSIZE(format) / 8;
    d->dummy = dummy;
    g_device = d;
    return d;
}

} // namespace detail

void preloadLibrary() {
    detail::preloadMix();
}

void leaveSilentDeviceAtExit() {
    detail::g_leaveSilentDevice = true;
}

double Sound::durationMs() const {
    return data_ ? data_->durationMs : 0;
}
const std::string& Sound::name() const {
    static const std::string none;
    return data_ ? data_->name : none;
}
// -1 stands for an unknown length and is also the answer for an empty Music, while an empty Sound
// gives 0.
double Music::durationMs() const {
    return data_ ? data_->durationMs : -1;
}
const std::string& Music::name() const {
    static const std::string none;
    return data_ ? data_->name : none;
}

// Only sets the library loading in the background; the device waits for ready().
Mixer::Mixer(const files::FileSystem& files, bool headless) : files_(files), headless_(headless) {
    detail::preloadMix();
}

bool Mixer::ready() const {
    // Opened on first need, so the library's load overlaps what comes before the first sound.
    if (!opened_) {
        // Set before trying, so a failed opening is remembered and not tried again on each call.
        opened_ = true;
        device_ = detail::acquireDevice(headless_, lastError_);
        ready_ = device_ != nullptr;
    }
    return ready_;
}

Mixer::~Mixer() = default;

Sound Mixer::loadSound(std::string_view name, files::Dir dir) {
    auto p = files_.path(name, dir);
    if (!p) {
        lastError_ = "bad file name " + std::string(name);
        return {};
    }
    return loadSoundAs(*p, std::string(name));
}

Sound Mixer::loadSound(const std::filesystem::path& path) {
    return loadSoundAs(path, path.string());
}

Sound Mixer::loadSoundAs(const std::filesystem::path& path, std::string name) {
    if (!ready()) {
        lastError_ = "no audio device";
        return {};
    }
    // Effects play again and again: decode once while the file stays the same.
    std::error_code ec;
    auto mtime = std::filesystem::last_write_time(path, ec);
    auto size = ec ? 0 : std::filesystem::file_size(path, ec);
    // The name is part of the key because the cached data carries it: one file asked for under two
    // names is decoded once for each.
    std::string key = path.string() + '\n' + name;
    auto cached = decoded_.find(key);
    if (cached != decoded_.end()) {
        // A changed time or size, or a failed look at the file, makes the entry stale. Sounds
        // already handed out keep the old data through their own pointers.
        if (!ec && cached->second.mtime == mtime && cached->second.size == size) {
            Sound s;
            s.data_ = cached->second.data;
            return s;
        }
        decoded_.erase(cached);
    }
    Mix_Chunk* chunk = detail::g_mix.LoadWAV(path.c_str());
    if (!chunk) {
        lastError_ = path.string() + ": " + Mix_GetError();
        return {};
    }
    auto d = std::make_shared<detail::SoundData>();
    d->device = device_;
    d->chunk.reset(chunk);
    d->name = std::move(name);
    // 44100 Hz * 2 channels * 2 bytes / 1000 = 176.4 bytes per ms, so a chunk of 88200 bytes lasts
    // 500 ms.
    double bytesPerMs = device_->frequency * device_->channels * device_->bytesPerSample / 1000.0;
    d->durationMs = bytesPerMs > 0 ? chunk->alen / bytesPerMs : 0;
    // Without a time and size there is nothing to check the entry against later, so it is not
    // kept.
    if (!ec) decoded_[key] = Decoded{mtime, size, d};
    Sound s;
    s.data_ = std::move(d);
    return s;
}

Music Mixer::loadMusic(std::string_view name, files::Dir dir) {
    auto p = files_.path(name, dir);
    if (!p) {
        lastError_ = "bad file name " + std::string(name);
        return {};
    }
    return loadMusicAs(*p, std::string(name));
}

Music Mixer::loadMusic(const std::filesystem::path& path) {
    return loadMusicAs(path, path.string());
}

Music Mixer::loadMusicAs(const std::filesystem::path& path, std::string name) {
    if (!ready()) {
        lastError_ = "no audio device";
        return {};
    }
    Mix_Music* music = detail::g_mix.LoadMUS(path.c_str());
    if (!music) {
        lastError_ = path.string() + ": " + Mix_GetError();
        return {};
    }
    auto d = std::make_shared<detail::MusicData>();
    d->device = device_;
    d->music.reset(music);
    d->name = std::move(name);
    double secs = detail::g_mix.MusicDuration(music);
    // A length the library cannot tell comes back as zero or less and is kept as -1.
    d->durationMs = secs > 0 ? secs * 1000.0 : -1;
    Music m;
    m.data_ = std::move(d);
    return m;
}

// 0 asks for a free channel. Another number is taken as it stands if valid, even when busy or
// reserved, and play() then stops what is on it. A result of 0 means no channel.
int Mixer::chooseChannel(int requested) const {
    if (requested == 0) return findFreeChannel();
    return validChannel(requested) ? requested : 0;
}

int Mixer::findFreeChannel() const {
    // The reserved channels are the lowest ones: with 2 reserved the search starts at 3, and those
    // two are reached only by number.
    for (int ch = reserved_ + 1; ch <= kChannelCount; ++ch)
        if (channels_[ch].kind == Kind::None) return ch;
    return 0;
}

// Empties a channel. `completed` means the backend has reported the end, so no halt is needed. The
// handler is queued and not called here, so it cannot re-enter the mixer in the middle of a
// change.
void Mixer::end(int ch, bool completed) {
    Channel& c = channels_[ch];
    if (c.kind == Kind::None) return;
    bool music = c.kind == Kind::Music;
    CompletionHandler handler = std::move(c.onComplete);
    c.kind = Kind::None;
    c.paused = false;
    c.onComplete = nullptr;
    if (!completed) halt(ch, music);
    // Released only after the backend let go of the samples.
    c.sound.reset();
    c.music.reset();
    if (handler) pending_.push_back({std::move(handler), Completion{ch, completed}});
}

int Mixer::play(const Sound& sound, PlayOptions options) {
    if (!sound || !ready()) return 0;
    int ch = chooseChannel(options.channel);
    if (ch == 0) return 0;
    end(ch, false);
    Channel& c = channels_[ch];
    // Each play gets a new number. If play 7 on a channel is replaced by play 8, a late report
    // that 7 finished no longer matches and cannot end 8.
    std::uint64_t gen = nextGen_++;
    // Set before starting, so that the first samples already come out at the right loudness.
    applyVolume(ch, false, c.volume * master_);
    if (!startSound(ch, gen, *sound.data_, options.loops)) return 0;
    c.kind = Kind::Sound;
    c.gen = gen;
    c.sound = sound.data_;
    c.onComplete = std::move(options.onComplete);
    record({PlayRecord::Kind::Sound, sound.name(), ch, options.loops, now_});
    return ch;
}

int Mixer::play(const Music& music, PlayOptions options) {
    if (!music || !ready()) return 0;
    // Chosen before the old music is ended: when no channel is free this gives 0 and the old music
    // plays on.
    int ch = chooseChannel(options.channel);
    if (ch == 0) return 0;
    // One stream at a time: a music elsewhere is replaced.
    for (int other = 1; other <= kChannelCount; ++other)
        if (channels_[other].kind == Kind::Music) end(other, false);
    end(ch, false);
    Channel& c = channels_[ch];
    std::uint64_t gen = nextGen_++;
    applyVolume(ch, true, c.volume * master_);
    if (!startMusic(ch, gen, *music.data_, options.loops)) return 0;
    c.kind = Kind::Music;
    c.gen = gen;
    c.music = music.data_;
    c.onComplete = std::move(options.onComplete);
    record({PlayRecord::Kind::Music, music.name(), ch, options.loops, now_});
    return ch;
}

void Mixer::record(PlayRecord r) {
    // The oldest half goes once the record holds twice the bound: no move per play, no growth.
    if (played_.size() >= 2 * kPlayedKept)
        played_.erase(played_.begin(), played_.begin() + std::ptrdiff_t(played_.size() - kPlayedKept));
    played_.push_back(std::move(r));
}

void Mixer::stop(int channel) {
    if (channel == 0) {
        for (int ch = 1; ch <= kChannelCount; ++ch)
            end(ch, false);
    } else if (validChannel(channel)) {
        end(channel, false);
    }
}

void Mixer::pause(int channel) {
    // For 0 the loop walks the channels from 1 until validChannel() fails. For a single channel
    // the last condition ends it after one turn, and an invalid number never enters it.
    for (int ch = channel == 0 ? 1 : channel; validChannel(ch) && (channel == 0 || ch == channel); ++ch) {
        Channel& c = channels_[ch];
        if (c.kind == Kind::None || c.paused) continue;
        c.paused = true;
        pauseChannel(ch, c.kind == Kind::Music);
    }
}

void Mixer::resume(int channel) {
    for (int ch = channel == 0 ? 1 : channel; validChannel(ch) && (channel == 0 || ch == channel); ++ch) {
        Channel& c = channels_[ch];
        if (c.kind == Kind::None || !c.paused) continue;
        c.paused = false;
        resumeChannel(ch, c.kind == Kind::Music);
    }
}

bool Mixer::isActive(int channel) const {
    return validChannel(channel) && channels_[channel].kind != Kind::None;
}
bool Mixer::isPlaying(int channel) const {
    return isActive(channel) && !channels_[channel].paused;
}
bool Mixer::isPaused(int channel) const {
    return isActive(channel) && channels_[channel].paused;
}

int Mixer::reserveChannels(int count) {
    // Only the automatic choice of a channel is affected; what already plays on these channels
    // goes on.
    reserved_ = std::clamp(count, 0, kChannelCount);
    return reserved_;
}

void Mixer::setVolume(float volume, int channel) {
    // Master and channel volumes are kept apart and multiplied: 0.5 and 0.8 play at 0.4. A channel
    // keeps its own volume while idle and from one play to the next.
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (channel == 0) {
        master_ = volume;
        for (int ch = 1; ch <= kChannelCount; ++ch)
            applyVolume(ch, channels_[ch].kind == Kind::Music, channels_[ch].volume * master_);
        return;
    }
    if (!validChannel(channel)) return;
    Channel& c = channels_[channel];
    c.volume = volume;
    applyVolume(channel, c.kind == Kind::Music, volume * master_);
}

float Mixer::volume(int channel) const {
    if (channel == 0) return master_;
    return validChannel(channel) ? channels_[channel].volume : 0.0f;
}

void Mixer::update(std::int64_t nowMs) {
    now_ = std::max(now_, nowMs);
    std::vector<std::pair<int, std::uint64_t>> finished;
    collectFinished(finished);
    for (auto [ch, gen] : finished)
        if (validChannel(ch) && channels_[ch].kind != Kind::None && channels_[ch].gen == gen) end(ch, true);
    // Handlers may play or stop: what they cause is delivered on the next update.
    std::vector<std::pair<CompletionHandler, Completion>> batch;
    // Swapping leaves pending_ empty, so handlers can add to it without disturbing the batch being
    // walked.
    batch.swap(pending_);
    for (auto& [handler, completion] : batch)
        handler(completion);
}

std::unique_ptr<Mixer> createMixer(Backend backend, const files::FileSystem& files) {
    return backend == Backend::Window ? detail::makeWindowMixer(files) : detail::makeHeadlessMixer(files);
}

} // namespace bm::audio
