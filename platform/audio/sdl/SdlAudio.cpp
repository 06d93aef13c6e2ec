#include "platform/audio/sdl/SdlAudio.h"

#include "platform/audio/Mixer.h"

#include <SDL.h>

namespace plat {

namespace {

constexpr Uint16 kPeriodFrames = 512;
static_assert(kPeriodFrames <= audio_detail::Mixer::kChunkFrames);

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
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
