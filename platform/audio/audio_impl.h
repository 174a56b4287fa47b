#pragma once
// Shared between the mixer and its backends only: the SDL_mixer side of devices and handles.
#include "platform/audio/audio.h"
#include "platform/core/owned.h"

#include <SDL_mixer.h>

#include <memory>
#include <string>

namespace bm::audio::detail {

/// SDL_mixer's functions. The library is not linked: on Debian it brings every decoder it was built
/// with and their libraries (FluidSynth with GLib and JACK, FLAC, Opus, ModPlug, ...), which would all
/// be mapped and relocated before main. It is opened on a helper thread when the first mixer is
/// made, and the first device opened waits for it.
struct Mix {
    decltype(&::Mix_Init) Init = nullptr;
    decltype(&::Mix_Quit) Quit = nullptr;
    decltype(&::Mix_OpenAudio) OpenAudio = nullptr;
    decltype(&::Mix_CloseAudio) CloseAudio = nullptr;
    decltype(&::Mix_QuerySpec) QuerySpec = nullptr;
    decltype(&::Mix_AllocateChannels) AllocateChannels = nullptr;
    decltype(&::Mix_LoadWAV) LoadWAV = nullptr;
    decltype(&::Mix_LoadMUS) LoadMUS = nullptr;
    decltype(&::Mix_FreeChunk) FreeChunk = nullptr;
    decltype(&::Mix_FreeMusic) FreeMusic = nullptr;
    decltype(&::Mix_MusicDuration) MusicDuration = nullptr;
    decltype(&::Mix_ChannelFinished) ChannelFinished = nullptr;
    decltype(&::Mix_HookMusicFinished) HookMusicFinished = nullptr;
    decltype(&::Mix_PlayChannel) PlayChannel = nullptr;
    decltype(&::Mix_PlayMusic) PlayMusic = nullptr;
    decltype(&::Mix_HaltChannel) HaltChannel = nullptr;
    decltype(&::Mix_HaltMusic) HaltMusic = nullptr;
    decltype(&::Mix_Pause) Pause = nullptr;
    decltype(&::Mix_PauseMusic) PauseMusic = nullptr;
    decltype(&::Mix_Resume) Resume = nullptr;
    decltype(&::Mix_ResumeMusic) ResumeMusic = nullptr;
    decltype(&::Mix_Volume) Volume = nullptr;
    decltype(&::Mix_VolumeMusic) VolumeMusic = nullptr;
};

/// Starts loading SDL_mixer on its helper thread (once per process).
void preloadMix();
/// SDL_mixer's functions, once loaded (this waits for the load); nullptr and the reason in error
/// when it cannot be loaded.
const Mix* mix(std::string* error = nullptr);

void freeChunk(Mix_Chunk* chunk);
void freeMusic(Mix_Music* music);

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
    Owned<Mix_Chunk, freeChunk> chunk;
    std::string name;
    double durationMs = 0;
};

struct MusicData {
    std::shared_ptr<Device> device;
    Owned<Mix_Music, freeMusic> music;
    std::string name;
    double durationMs = -1;
};

std::unique_ptr<Mixer> makeWindowMixer(const files::FileSystem& files);
std::unique_ptr<Mixer> makeHeadlessMixer(const files::FileSystem& files);

} // namespace bm::audio::detail
