/*
 * Connects the buffers that callers hold to the voices that the mixer plays. A buffer owns one
 * voice, registers it with the mixer for its whole life, and turns each call into a change of that
 * voice's fields under the mixer's lock. Sample data takes a detour through a private copy between
 * Lock and Unlock. The device makes new voices or copies existing ones, and a replaceable factory
 * decides which device the process opens.
 */
#include "platform/audio/Audio.h"

#include "platform/audio/Mixer.h"
#include "platform/audio/sdl/SdlAudio.h"

#include <algorithm>
#include <new>

namespace plat {

using audio_detail::Mixer;
using audio_detail::SampleMemory;
using audio_detail::Voice;

bool AudioFormat::IsValid() const {
    return (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) &&
           samplesPerSec >= kMinRate && samplesPerSec <= kMaxRate;
}

// --- AudioBuffer ---

AudioBuffer::AudioBuffer(std::shared_ptr<Mixer> mixer, std::unique_ptr<Voice> voice,
                         const AudioFormat& format, uint32_t size, AudioBufferKind kind)
    : m_mixer(std::move(mixer)), m_voice(std::move(voice)), m_format(format), m_size(size),
      m_kind(kind) {
    // The mixer walks its voice list under this lock, so the list may only change while it is
    // held.
    std::lock_guard lock(m_mixer->Mutex());
    m_mixer->Add(m_voice.get());
}

AudioBuffer::~AudioBuffer() {
    // The body runs before the members are destroyed: the voice leaves the list while it still
    // exists, and the lock is released before the buffer's share of the mixer goes.
    std::lock_guard lock(m_mixer->Mutex());
    m_mixer->Remove(m_voice.get());
}

std::span<uint8_t> AudioBuffer::Lock(uint32_t offset, uint32_t length) {
    // Subtracting cannot wrap, because offset is already known to be below m_size. Adding could:
    // offset 100 plus length 0xFFFFFFF0 gives 84, which would pass for a small region.
    if (length == 0 || offset >= m_size || length > m_size - offset)
        return {};
    std::lock_guard lock(m_mixer->Mutex());
    if (m_locked)
        return {};
    const uint8_t* from = m_voice->memory->bytes.data() + offset;
    m_staging.assign(from, from + length);
    m_lockOffset = offset;
    m_locked = true;
    // The span points into m_staging, so it must not be used after Unlock, which frees that memory
    // for a static buffer.
    return m_staging;
}

bool AudioBuffer::Unlock() {
    std::lock_guard lock(m_mixer->Mutex());
    if (!m_locked)
        return false;
    std::copy(m_staging.begin(), m_staging.end(), m_voice->memory->bytes.begin() + m_lockOffset);
    m_locked = false;
    // A static buffer is filled once: its copy would only double its memory. A ring keeps it, so
    // that refills do not allocate while playing.
    if (m_kind == AudioBufferKind::Static)
        std::vector<uint8_t>().swap(m_staging);
    return true;
}

bool AudioBuffer::Play(bool looping) {
    std::lock_guard lock(m_mixer->Mutex());
    // A playing voice also keeps its looping flag, even when this call asks for the other mode.
    if (m_voice->playing)
        return true;
    m_voice->looping = looping;
    m_voice->playing = true;
    return true;
}

void AudioBuffer::Stop() {
    std::lock_guard lock(m_mixer->Mutex());
    m_voice->playing = false;
}

bool AudioBuffer::IsPlaying() const {
    std::lock_guard lock(m_mixer->Mutex());
    return m_voice->playing;
}

bool AudioBuffer::IsLooping() const {
    std::lock_guard lock(m_mixer->Mutex());
    return m_voice->playing && m_voice->looping;
}

uint32_t AudioBuffer::Position() const {
    std::lock_guard lock(m_mixer->Mutex());
    // The upper 32 bits of the cursor are whole frames and the fraction is dropped: at frame 10.5
    // of 16-bit stereo this gives 10 * 4 = 40.
    return uint32_t(m_voice->cursor >> 32) * m_format.BlockAlign();
}

bool AudioBuffer::SetPosition(uint32_t bytes) {
    if (bytes >= m_size)
        return false;
    // With 4-byte frames, byte 10 becomes frame 2, which Position reports as 8.
    const uint32_t frame = bytes / m_format.BlockAlign();
    std::lock_guard lock(m_mixer->Mutex());
    m_voice->cursor = uint64_t(frame) << 32;
    return true;
}

bool AudioBuffer::SetVolume(int32_t hundredthsOfDb) {
    if (hundredthsOfDb < kVolumeMin || hundredthsOfDb > kVolumeMax)
        return false;
    // Worked out before the lock is taken, so the mixer does not wait for the power function.
    const int32_t gain = audio_detail::GainFromVolume(hundredthsOfDb);
    std::lock_guard lock(m_mixer->Mutex());
    m_voice->volume = hundredthsOfDb;
    m_voice->gain = gain;
    return true;
}

int32_t AudioBuffer::Volume() const {
    std::lock_guard lock(m_mixer->Mutex());
    return m_voice->volume;
}

// --- AudioDevice ---

AudioDevice::AudioDevice(const AudioFormat& output)
    : m_output(output), m_mixer(std::make_shared<Mixer>(output)) {}

AudioDevice::~AudioDevice() = default;

std::unique_ptr<AudioBuffer> AudioDevice::CreateBuffer(const AudioFormat& format, uint32_t bytes,
                                                       AudioBufferKind kind) {
    // IsValid comes first: it guarantees a BlockAlign of at least 1, which the division into
    // frames below relies on.
    if (!format.IsValid() || bytes < format.BlockAlign() || bytes > kMaxBufferBytes)
        return nullptr;
    auto voice = std::make_unique<Voice>();
    // The samples can take up to kMaxBufferBytes, so running out of memory for them is reported as
    // null instead of thrown.
    try {
        voice->memory = std::make_shared<SampleMemory>();
        voice->memory->bytes.assign(bytes, format.SilenceByte());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    voice->format = format;
    voice->frames = bytes / format.BlockAlign();
    voice->step = m_mixer->StepFor(format.samplesPerSec);
    return std::unique_ptr<AudioBuffer>(
        new AudioBuffer(m_mixer, std::move(voice), format, bytes, kind));
}

std::unique_ptr<AudioBuffer> AudioDevice::DuplicateBuffer(const AudioBuffer& original) {
    // Sharing a mixer is what makes two buffers belong to one device. The copied step is only
    // right for this mixer's output rate, and the shared samples are guarded by its lock alone.
    if (original.m_mixer != m_mixer)
        return nullptr;
    auto voice = std::make_unique<Voice>();
    {
        // The mixer may be moving the original's cursor, so the voice is copied under the lock.
        // The copy shares the sample memory and takes over format, step, volume and gain.
        std::lock_guard lock(m_mixer->Mutex());
        *voice = *original.m_voice;
    }
    voice->cursor = 0;
    voice->playing = false;
    voice->looping = false;
    return std::unique_ptr<AudioBuffer>(new AudioBuffer(
        m_mixer, std::move(voice), original.m_format, original.m_size, original.m_kind));
}

// --- the process's device ---

namespace {
std::mutex g_factoryMutex;
AudioDeviceFactory g_factory;
} // namespace

std::shared_ptr<AudioDevice> OpenAudioDevice(const AudioFormat& primary) {
    AudioDeviceFactory factory;
    {
        // The factory is copied under the lock but called after it is released, so a factory may
        // itself call SetAudioDeviceFactory without a deadlock.
        std::lock_guard lock(g_factoryMutex);
        factory = g_factory;
    }
    return factory ? factory(primary) : OpenSdlAudioDevice(primary);
}

AudioDeviceFactory SetAudioDeviceFactory(AudioDeviceFactory factory) {
    std::lock_guard lock(g_factoryMutex);
    std::swap(g_factory, factory);
    return factory;
}

} // namespace plat
