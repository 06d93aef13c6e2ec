#pragma once
// The sound device and its buffers, with the semantics the engine's sound objects were designed
// around: static and ring buffers of PCM samples that one mixer plays together.
//
// - A buffer holds 8-bit unsigned or 16-bit signed PCM, mono or stereo, at any rate; the mixer
//   resamples it to the device rate.
// - Play on a playing buffer does nothing; Stop keeps the play position, so Play resumes.
// - A looping buffer plays its memory round and round: a ring whose writer falls behind replays
//   the stale data instead of stopping.
// - A buffer that plays to its end without looping stops with its cursor back at the start.
// - Volumes are hundredths of a decibel, 0 (full) down to -10000 (silent); other values are
//   refused and the previous volume stays.
// - Duplicates share the sample memory but have their own cursor, state and volume.
//
// In DirectSound terms: DirectSoundCreate + primary format = OpenAudioDevice; CreateSoundBuffer =
// CreateBuffer; DuplicateSoundBuffer = DuplicateBuffer; Lock/Unlock, Play(0 or DSBPLAY_LOOPING),
// Stop, SetCurrentPosition, GetCurrentPosition (play cursor) = Position, GetStatus = IsPlaying /
// IsLooping, SetVolume/GetVolume, GetFormat = Format; Release = destroying the buffer.
//
// Every operation may be called from any thread; each takes the mixer's short lock. The samples
// handed out by Lock are a private copy that Unlock writes back, so the mixer never reads memory
// that a writer is filling.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace plat {

namespace audio_detail {
class Mixer;
struct Voice;
} // namespace audio_detail

struct AudioFormat {
    uint16_t channels = 0;      // 1 or 2
    uint32_t samplesPerSec = 0; // kMinRate .. kMaxRate
    uint16_t bitsPerSample = 0; // 8 (unsigned) or 16 (signed, little-endian)

    static constexpr uint32_t kMinRate = 100;
    static constexpr uint32_t kMaxRate = 200000;

    bool IsValid() const;
    uint32_t BlockAlign() const { return uint32_t(channels) * (bitsPerSample / 8u); }
    uint32_t BytesPerSec() const { return BlockAlign() * samplesPerSec; }
    // The byte that sounds as silence: 0x80 for 8-bit samples, 0 for 16-bit ones.
    uint8_t SilenceByte() const { return bitsPerSample == 8 ? 0x80 : 0x00; }
    bool operator==(const AudioFormat&) const = default;
};

// Informational: static buffers are filled once, stream buffers are rings refilled while playing.
enum class AudioBufferKind { Static, Stream };

class AudioBuffer {
public:
    static constexpr int32_t kVolumeMin = -10000; // silent
    static constexpr int32_t kVolumeMax = 0;      // full

    ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    const AudioFormat& Format() const { return m_format; }
    uint32_t Size() const { return m_size; }
    AudioBufferKind Kind() const { return m_kind; }

    // Hands out [offset, offset + length) for writing, holding its current samples. Empty when
    // the region is empty or leaves the buffer, or when the buffer is already locked.
    std::span<uint8_t> Lock(uint32_t offset, uint32_t length);
    // Writes the locked region back into the sample memory. False when nothing is locked.
    bool Unlock();

    // Starts playing from the current position. Does nothing (and succeeds) when already playing.
    bool Play(bool looping);
    // Stops; the position is kept.
    void Stop();
    bool IsPlaying() const;
    // Playing and looping (a stopped buffer reports false).
    bool IsLooping() const;

    // The play cursor in bytes (a whole frame), 0 .. Size() - 1.
    uint32_t Position() const;
    // Moves the play cursor (rounded down to a whole frame). False when not below Size().
    bool SetPosition(uint32_t bytes);

    // False for a value outside kVolumeMin .. kVolumeMax; the previous volume then stays.
    bool SetVolume(int32_t hundredthsOfDb);
    int32_t Volume() const;

private:
    friend class AudioDevice;
    AudioBuffer(std::shared_ptr<audio_detail::Mixer> mixer,
                std::unique_ptr<audio_detail::Voice> voice, const AudioFormat& format,
                uint32_t size, AudioBufferKind kind);

    std::shared_ptr<audio_detail::Mixer> m_mixer;
    std::unique_ptr<audio_detail::Voice> m_voice; // registered with the mixer while alive
    AudioFormat m_format;
    uint32_t m_size;
    AudioBufferKind m_kind;
    // The locked region's private copy; touched by the locking thread only.
    std::vector<uint8_t> m_staging;
    uint32_t m_lockOffset = 0;
    bool m_locked = false;
};

// One output device with its mixer. The backends differ only in what drives the mixer: the SDL
// audio callback (sdl/), the test (manual/); none/ opens no device at all.
class AudioDevice {
public:
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // The format the mixer produces (always 16-bit).
    const AudioFormat& OutputFormat() const { return m_output; }

    // A new buffer, stopped at position 0, full volume, filled with the format's silence. Null for
    // an invalid format or a size that holds no whole frame or exceeds kMaxBufferBytes.
    std::unique_ptr<AudioBuffer> CreateBuffer(const AudioFormat& format, uint32_t bytes,
                                              AudioBufferKind kind);
    // A new buffer sharing the original's sample memory, with its own state: stopped, position 0,
    // the original's volume. Null when the original belongs to another device.
    std::unique_ptr<AudioBuffer> DuplicateBuffer(const AudioBuffer& original);

    static constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;

protected:
    explicit AudioDevice(const AudioFormat& output);
    audio_detail::Mixer& GetMixer() { return *m_mixer; }

private:
    AudioFormat m_output;
    std::shared_ptr<audio_detail::Mixer> m_mixer; // outlives the device while buffers remain
};

// Opens the process's output device asking for `primary` as the mix format (the device may mix at
// another rate). Null when there is no device: the game then runs silent.
std::shared_ptr<AudioDevice> OpenAudioDevice(const AudioFormat& primary);

// What OpenAudioDevice opens: the SDL backend unless a test installed another factory (null
// restores the SDL backend). Returns the previous factory.
using AudioDeviceFactory = std::function<std::shared_ptr<AudioDevice>(const AudioFormat&)>;
AudioDeviceFactory SetAudioDeviceFactory(AudioDeviceFactory factory);

} // namespace plat
