#pragma once
// One playable sound: a buffer of the audio device with the rules for its volume, fades and end.
// A static sound is decoded once into a buffer of its own (later plays use duplicates sharing the
// samples); a streamed sound keeps its source and decoder and refills the two halves of a ring
// borrowed from the buffer pool while it plays, then loops, hands the ring to the sound chained
// after it, or plays out silence and stops.
//
// Sounds have no lock of their own: the sound server's lock covers every call (Update and Refill
// run on its worker thread, the rest on the main thread).
#include <cstdint>
#include <memory>
#include <string>

#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/sound/RV_SoundOwner.h"
#include "Kernel/sound/RV_SoundSource.h"
#include "platform/audio/Audio.h"

enum RV_SoundFlags : uint32_t {
    SF_LOOP = 0x01,
    SF_END_WITH_OWNER = 0x02,
    SF_PROTECTED = 0x10,
    SF_STREAMED = 0x20,
    SF_MUSIC = 0x40,
    SF_MUSIC_STREAM = 0x71, // music, streamed, protected, looping: plays by file name
};

class CRV_Sound;

// One device buffer; a ring of the pool records the sound that holds it.
struct SoundBuffer {
    std::unique_ptr<plat::AudioBuffer> m_pBuffer;
    uint32_t m_nSize = 0;
    int m_nHalf = 1;
    const CRV_Sound* m_pTaker = nullptr; // pool rings only: the stream that has it, or null
};

// The audio device every sound makes its buffers on; null when the game has no sound.
extern std::shared_ptr<plat::AudioDevice> g_pDirectSound;

// Frees every ring of the pool.
void FreeSoundBufferPool();
// Rings in the pool (for tests and the log).
int SoundBufferPoolCount();

class CRV_Sound {
public:
    static constexpr uint32_t kStreamBufferSize = 131072;
    static constexpr float kStaticCutMs = 5000.f;

    CRV_Sound() = default;
    virtual ~CRV_Sound();
    CRV_Sound(const CRV_Sound&) = delete;
    CRV_Sound& operator=(const CRV_Sound&) = delete;

    bool LoadByID(ResourceID id, uint32_t flags);
    bool LoadByName(const char* path, uint32_t flags);
    // Loads from a source already open; the sound takes it. For loads by ID or name and tests.
    bool LoadFromSource(std::unique_ptr<CRV_FileSource> source, uint32_t flags);
    // A new sound sharing this static sound's samples; null without a device or a buffer, and
    // for streamed flags (a stream never plays from shared samples).
    CRV_Sound* Duplicate(uint32_t flags) const;

    void Play(float fadeInSeconds);
    void Stop();
    void StartFadeOut(float seconds);
    void SetNext(CRV_Sound* next) { m_pNext = next; }
    CRV_Sound* GetNext() const { return m_pNext; }
    // The per-tick work; `dt` in milliseconds.
    void Update(float dt);
    void Pause();
    void Resume();
    void SetVolume(int volume);
    void SetCategoryVolume(int volume);

    bool IsFinished() const;
    bool IsLooping() const { return (m_nFlags & (SF_LOOP | SF_STREAMED)) != 0; }
    bool IsStreamed() const { return (m_nFlags & SF_STREAMED) != 0; }
    ResourceID GetID() const { return m_nID; }
    uint32_t GetFlags() const { return m_nFlags; }
    bool IsDone() const { return m_bDone != 0; }
    bool IsPaused() const { return m_bPaused != 0; }
    const std::string* GetFileName() const { return m_bHasFileName ? &m_szFileName : nullptr; }
    void SetOwner(const CRV_SoundOwner* owner) {
        m_pOwner = owner;
        m_bOwnerGone = false;
    }
    // The owner is going away: forget it; a sound that ends with its owner stops at its next
    // update, as if the owner had turned invisible and inactive.
    void DetachOwner(const CRV_SoundOwner* owner);
    const CRV_SoundOwner* GetOwner() const { return m_pOwner; }
    int GetVolume() const { return m_nVolume; }
    int GetCategoryVolume() const { return m_nCategoryVolume; }
    // The device buffer, or null.
    plat::AudioBuffer* GetBuffer() const {
        return m_pSoundBuffer ? m_pSoundBuffer->m_pBuffer.get() : nullptr;
    }

private:
    bool CreateFromSource();
    static std::unique_ptr<SoundBuffer> CreateBuffer(const plat::AudioFormat& format, uint32_t size,
                                                     bool streaming);
    bool TakePoolBuffer(const plat::AudioFormat& format);
    void ReleasePoolBuffer();
    void Refill(int half);
    // Own plus category volume, kept within what a buffer takes.
    void ApplyVolume(int volume);
    void ReleaseBuffers();

    int m_bDone = 1;
    int m_bPaused = 0;
    ResourceID m_nID = RV_NONE_ID;
    std::string m_szFileName;
    bool m_bHasFileName = false;
    uint32_t m_nFlags = 0;
    const CRV_SoundOwner* m_pOwner = nullptr;
    bool m_bOwnerGone = false;
    int m_nCategoryVolume = 0;
    int m_nVolume = 0;
    float m_fElapsed = 0;
    int m_nFadeState = 0;
    float m_fFadeSeconds = 0;
    float m_fFadeProgress = 0;
    SoundBuffer* m_pSoundBuffer = nullptr;     // a static one is m_pOwnBuffer; else a pool ring
    std::unique_ptr<SoundBuffer> m_pOwnBuffer; // static sounds
    std::unique_ptr<CRV_FileSource> m_pFileSource;
    std::unique_ptr<CRV_WaveDecoder> m_pDecoder;
    int m_nEndCount = 0;
    CRV_Sound* m_pNext = nullptr; // not owned
};
