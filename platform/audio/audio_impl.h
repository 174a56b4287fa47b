#pragma once
// Shared between the mixer and its backends only: the SDL_mixer side of devices and handles.
#include "platform/audio/audio.h"
#include "platform/core/owned.h"

#include <SDL_mixer.h>

#include <memory>
#include <string>

namespace bm::audio::detail {

/// The opened audio device, shared by every mixer and handle of the process; closed with the last one.
struct Device {
    int frequency = 0;
    int channels = 0;
    int bytesPerSample = 0;
    bool dummy = false; ///< opened on the silent driver
    ~Device();
};

/// Opens the device (or shares the open one). headless asks for the silent dummy driver; the window
/// backend falls back to it when the sound card cannot be opened. Nothing and an error text on failure.
std::shared_ptr<Device> acquireDevice(bool headless, std::string& error);

// The device is declared first, so the chunk or music is freed while the device is still open.
struct SoundData {
    std::shared_ptr<Device> device;
    Owned<Mix_Chunk, Mix_FreeChunk> chunk;
    std::string name;
    double durationMs = 0;
};

struct MusicData {
    std::shared_ptr<Device> device;
    Owned<Mix_Music, Mix_FreeMusic> music;
    std::string name;
    double durationMs = -1;
};

std::unique_ptr<Mixer> makeWindowMixer(const files::FileSystem& files);
std::unique_ptr<Mixer> makeHeadlessMixer(const files::FileSystem& files);

} // namespace bm::audio::detail
