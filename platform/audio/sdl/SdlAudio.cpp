#include "platform/audio/sdl/SdlAudio.h"

#include "platform/audio/Mixer.h"

#include <SDL.h>

#include <mutex>

namespace plat {

namespace {

constexpr Uint16 kPeriodFrames = 512;
static_assert(kPeriodFrames <= audio_detail::Mixer::kChunkFrames);

// A failed open keeps the audio subsystem instead of giving it back: giving it back joins SDL's
// ALSA device watcher, which sleeps 100 ms at a time, and on a machine without a sound card that
// wait was a quarter of the game's start. Meanwhile the watcher only looks for new devices every
// few seconds. The next open gives it back first, so that it tries every driver again.
std::mutex g_failedOpenLock;
bool g_heldAfterFailedOpen = false; // guarded by g_failedOpenLock

// What the callback mixes into; set once the device object exists, before SDL is unpaused.
struct CallbackTarget {
    audio_detail::Mixer* mixer = nullptr;
    uint32_t channels = 2;
};

void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len) {
    auto* target = static_cast<CallbackTarget*>(userdata);
    const uint32_t frames = uint32_t(len) / (2u * target->channels);
    target->mixer->Mix(reinterpret_cast<int16_t*>(stream), frames);
}

class SdlAudioDevice final : public AudioDevice {
public:
    SdlAudioDevice(SDL_AudioDeviceID id, std::unique_ptr<CallbackTarget> target,
                   const AudioFormat& output)
        : AudioDevice(output), m_id(id), m_target(std::move(target)) {
        m_target->mixer = &GetMixer();
        m_target->channels = output.channels;
    }

    ~SdlAudioDevice() override {
        // Waits for a running callback; no callback runs afterwards.
        SDL_CloseAudioDevice(m_id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    void Start() { SDL_PauseAudioDevice(m_id, 0); }

private:
    SDL_AudioDeviceID m_id;
    std::unique_ptr<CallbackTarget> m_target;
};

} // namespace

std::shared_ptr<AudioDevice> OpenSdlAudioDevice(const AudioFormat& primary) {
    std::lock_guard lock(g_failedOpenLock);
    if (g_heldAfterFailedOpen) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_heldAfterFailedOpen = false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    auto target = std::make_unique<CallbackTarget>();
    SDL_AudioSpec desired{};
    desired.freq = primary.IsValid() ? int(primary.samplesPerSec) : 22050;
    desired.format = AUDIO_S16SYS;
    desired.channels = primary.IsValid() ? Uint8(primary.channels) : 2;
    desired.samples = kPeriodFrames;
    desired.callback = AudioCallback;
    desired.userdata = target.get();
    SDL_AudioSpec obtained{};
    // Devices open paused: the callback does not run until Start.
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
        g_heldAfterFailedOpen = true;
        return nullptr;
    }
    const AudioFormat output{uint16_t(obtained.channels), uint32_t(obtained.freq), 16};
    if (!output.IsValid()) {
        SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto device = std::make_shared<SdlAudioDevice>(id, std::move(target), output);
    device->Start();
    return device;
}

} // namespace plat
