// The headless backend: files are loaded and decoded for real on the silent driver, but nothing is
// handed to the device. Each channel ends when the virtual clock passes its start plus the decoded
// length times the number of plays, so tests run the same on every machine.
#include "platform/audio/audio_impl.h"

#include <algorithm>
#include <limits>

namespace bm::audio::detail {
namespace {

class HeadlessMixer final : public Mixer {
  public:
    explicit HeadlessMixer(const files::FileSystem& files) : Mixer(files, true) {}

  protected:
    bool startSound(int ch, std::uint64_t gen, const SoundData& s, int loops) override {
        start(ch, gen, s.durationMs, loops);
        return true;
    }
    bool startMusic(int ch, std::uint64_t gen, const MusicData& m, int loops) override {
        start(ch, gen, m.durationMs, loops);
        return true;
    }
    void halt(int ch, bool) override { clocks_[ch] = {}; }
    void pauseChannel(int ch, bool) override {
        Clock& c = clocks_[ch];
        c.remaining = c.end - static_cast<double>(now());
        c.paused = true;
    }
    void resumeChannel(int ch, bool) override {
        Clock& c = clocks_[ch];
        c.end = static_cast<double>(now()) + c.remaining;
        c.paused = false;
    }
    void applyVolume(int, bool, float) override {}

    void collectFinished(std::vector<std::pair<int, std::uint64_t>>& out) override {
        std::vector<int> ended;
        for (int ch = 1; ch <= kChannelCount; ++ch) {
            const Clock& c = clocks_[ch];
            if (c.gen != 0 && !c.paused && c.end <= static_cast<double>(now())) ended.push_back(ch);
        }
        std::stable_sort(ended.begin(), ended.end(),
                         [&](int a, int b) { return clocks_[a].end < clocks_[b].end; });
        for (int ch : ended) {
            out.emplace_back(ch, clocks_[ch].gen);
            clocks_[ch] = {};
        }
    }

  private:
    struct Clock {
        std::uint64_t gen = 0; // 0: idle
        double end = 0;        // virtual ms; infinity for endless or unknown lengths
        double remaining = 0;  // while paused
        bool paused = false;
    };

    void start(int ch, std::uint64_t gen, double durationMs, int loops) {
        Clock& c = clocks_[ch];
        c = {};
        c.gen = gen;
        if (loops < 0 || durationMs < 0)
            c.end = std::numeric_limits<double>::infinity();
        else
            c.end = static_cast<double>(now()) + durationMs * (loops + 1);
    }

    std::array<Clock, kChannelCount + 1> clocks_{};
};

} // namespace

std::unique_ptr<Mixer> makeHeadlessMixer(const files::FileSystem& files) {
    return std::make_unique<HeadlessMixer>(files);
}

} // namespace bm::audio::detail
