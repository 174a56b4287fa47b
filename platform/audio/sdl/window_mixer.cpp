// The window backend: channels play on the sound card in real time. SDL_mixer reports ends from its
// audio thread (or from inside a halt); they are queued here and handed over in update().
#include "platform/audio/audio_impl.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace bm::audio::detail {
namespace {

class WindowMixer;
// SDL_mixer's end callbacks carry no user data, so they reach the one live window mixer through this.
std::atomic<WindowMixer*> g_active{nullptr};

int toMix(float v) {
    return static_cast<int>(std::lround(v * MIX_MAX_VOLUME));
}

class WindowMixer final : public Mixer {
  public:
    explicit WindowMixer(const files::FileSystem& files) : Mixer(files, false) {
        for (auto& g : gens_)
            g = 0;
        // The sound card is opened at once, as a window's player expects sound from the start.
        if (!ready()) return;
        mix_ = mix();
        g_active = this;
        mix_->ChannelFinished(&WindowMixer::onChannelFinished);
        mix_->HookMusicFinished(&WindowMixer::onMusicFinished);
    }

    ~WindowMixer() override {
        if (!mix_) return;
        mix_->ChannelFinished(nullptr);
        mix_->HookMusicFinished(nullptr);
        stop();
        WindowMixer* self = this;
        g_active.compare_exchange_strong(self, nullptr);
    }

  protected:
    bool startSound(int ch, std::uint64_t gen, const SoundData& s, int loops) override {
        // Halting first (it reports synchronously, under the mixer's own lock) means no end of the
        // previous play can arrive once the new generation is set.
        if (!mix_) return false;
        mix_->HaltChannel(ch - 1);
        gens_[ch] = gen;
        return mix_->PlayChannel(ch - 1, s.chunk.get(), loops < 0 ? -1 : loops) >= 0;
    }

    bool startMusic(int ch, std::uint64_t gen, const MusicData& m, int loops) override {
        if (!mix_) return false;
        mix_->HaltMusic();
        gens_[ch] = gen;
        musicChannel_ = ch;
        // Mix_PlayMusic counts plays (0 and 1 both play once), not extra repetitions.
        return mix_->PlayMusic(m.music.get(), loops < 0 ? -1 : loops + 1) == 0;
    }

    void halt(int ch, bool music) override {
        if (!mix_) return;
        if (music)
            mix_->HaltMusic();
        else
            mix_->HaltChannel(ch - 1);
    }

    void pauseChannel(int ch, bool music) override {
        if (!mix_) return;
        if (music)
            mix_->PauseMusic();
        else
            mix_->Pause(ch - 1);
    }

    void resumeChannel(int ch, bool music) override {
        if (!mix_) return;
        if (music)
            mix_->ResumeMusic();
        else
            mix_->Resume(ch - 1);
    }

    void applyVolume(int ch, bool music, float volume) override {
        if (!mix_) return;
        if (music)
            mix_->VolumeMusic(toMix(volume));
        else
            mix_->Volume(ch - 1, toMix(volume));
    }

    void collectFinished(std::vector<std::pair<int, std::uint64_t>>& out) override {
        std::lock_guard lock(mutex_);
        out.insert(out.end(), finished_.begin(), finished_.end());
        finished_.clear();
    }

  private:
    void push(int ch) {
        std::lock_guard lock(mutex_);
        finished_.emplace_back(ch, gens_[ch].load());
    }
    static void SDLCALL onChannelFinished(int channel) {
        if (WindowMixer* m = g_active.load()) m->push(channel + 1);
    }
    static void SDLCALL onMusicFinished() {
        if (WindowMixer* m = g_active.load()) m->push(m->musicChannel_.load());
    }

    const Mix* mix_ = nullptr; // set once the device is open
    std::array<std::atomic<std::uint64_t>, kChannelCount + 1> gens_;
    std::atomic<int> musicChannel_{0};
    std::mutex mutex_;
    std::vector<std::pair<int, std::uint64_t>> finished_;
};

} // namespace

std::unique_ptr<Mixer> makeWindowMixer(const files::FileSystem& files) {
    return std::make_unique<WindowMixer>(files);
}

} // namespace bm::audio::detail
