/*
 * Turns an opened source into something the audio device can play and drives it from tick to tick.
 * Loading decodes a static sound whole and then lets go of its source, while a stream keeps source
 * and decoder and borrows a ring once Play is called. Play, Stop and the fades set the state that
 * Update carries out: it ends the sound, moves the volume and calls Refill when the play position
 * enters the other half of the ring. Rings belong to the pool, so sounds only point to them.
 */
#include "Kernel/sound/RV_Sound.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Kernel/core/RV_Log.h"

std::shared_ptr<plat::AudioDevice> g_pDirectSound;

namespace {

// The rings of every stream, matched by format. Touched under the sound server's lock only.
std::vector<std::unique_ptr<SoundBuffer>>& Pool() {
    static std::vector<std::unique_ptr<SoundBuffer>> pool;
    return pool;
}

} // namespace

// Sounds hold raw pointers to their rings and read through them when destroyed, so this must wait
// until no sound holds one.
void FreeSoundBufferPool() {
    Pool().clear();
}

int SoundBufferPoolCount() {
    return int(Pool().size());
}

CRV_Sound::~CRV_Sound() {
    ReleaseBuffers();
}

void CRV_Sound::ReleaseBuffers() {
    // A ring is stopped and given back, not destroyed. TakePoolBuffer passes over a ring that
    // still plays, hence the stop.
    if (m_pSoundBuffer && m_pSoundBuffer != m_pOwnBuffer.get()) {
        m_pSoundBuffer->m_pBuffer->Stop();
        ReleasePoolBuffer();
    }
    m_pSoundBuffer = nullptr;
    m_pOwnBuffer.reset();
}

bool CRV_Sound::LoadByID(ResourceID id, uint32_t flags) {
    m_bHasFileName = false;
    m_szFileName.clear();
    auto source = std::make_unique<CRV_FileSource>();
    m_nFlags = flags;
    m_nID = RV_NONE_ID;
    if (!source->OpenResource(id)) {
        LoadFromSource(nullptr, flags);
        return false;
    }
    const bool ok = LoadFromSource(std::move(source), flags);
    // LoadFromSource clears the ID, so it is set afterwards, and it is kept even when decoding
    // failed.
    m_nID = id;
    return ok;
}

bool CRV_Sound::LoadByName(const char* path, uint32_t flags) {
    m_bHasFileName = path != nullptr;
    m_szFileName = path ? path : "";
    auto source = std::make_unique<CRV_FileSource>();
    if (!path || !source->OpenFile(path)) {
        // A file the game names (its music) that is not there: said once, and nothing plays.
        if (path)
            RV_GetLog().Write("WARNING: sound file not found: ").Write(path).Write("\n");
        LoadFromSource(nullptr, flags);
        return false;
    }
    return LoadFromSource(std::move(source), flags);
}

bool CRV_Sound::LoadFromSource(std::unique_ptr<CRV_FileSource> source, uint32_t flags) {
    m_nFlags = flags;
    m_nID = RV_NONE_ID;
    // A static buffer goes; a stream's ring stays in the pool.
    if (m_pSoundBuffer == m_pOwnBuffer.get())
        m_pSoundBuffer = nullptr;
    m_pOwnBuffer.reset();
    // The decoder reads through a raw pointer to the source, so it has to go first.
    m_pDecoder.reset();
    m_pFileSource = std::move(source);
    if (!m_pFileSource)
        return false;
    if (!CreateFromSource()) {
        m_pDecoder.reset();
        m_pFileSource.reset();
        return false;
    }
    return true;
}

bool CRV_Sound::CreateFromSource() {
    if (!g_pDirectSound)
        return false;
    std::unique_ptr<CRV_WaveDecoder> decoder = std::make_unique<CRV_WaveDecoder>();
    if (!decoder->Open(m_pFileSource.get())) {
        decoder = std::make_unique<CRV_OggDecoder>();
        if (!decoder->Open(m_pFileSource.get()))
            return false;
    }
    m_pDecoder = std::move(decoder);
    const plat::AudioFormat format = m_pDecoder->GetFormat().ToAudioFormat();
    // A stream whose format no ring can take would never play nor end: it does not load, like a
    // static sound whose buffer cannot be made.
    if (IsStreamed())
        return format.IsValid();

    std::unique_ptr<SoundBuffer> buffer = CreateBuffer(format, m_pDecoder->GetDataSize(), false);
    if (!buffer)
        return false;
    // The tail after a short read stays the silence the buffer was made with.
    std::span<uint8_t> all = buffer->m_pBuffer->Lock(0, buffer->m_nSize);
    if (!all.empty()) {
        m_pDecoder->Read(all.data(), uint32_t(all.size()));
        buffer->m_pBuffer->Unlock();
    }
    m_pOwnBuffer = std::move(buffer);
    m_pSoundBuffer = m_pOwnBuffer.get();
    m_pDecoder.reset();
    m_pFileSource.reset();
    return true;
}

std::unique_ptr<SoundBuffer> CRV_Sound::CreateBuffer(const plat::AudioFormat& format, uint32_t size,
                                                     bool streaming) {
    if (!g_pDirectSound)
        return nullptr;
    const plat::AudioBufferKind kind =
        streaming ? plat::AudioBufferKind::Stream : plat::AudioBufferKind::Static;
    std::unique_ptr<plat::AudioBuffer> b = g_pDirectSound->CreateBuffer(format, size, kind);
    if (!b)
        b = g_pDirectSound->CreateBuffer(format, size, kind);
    if (!b)
        return nullptr;
    auto record = std::make_unique<SoundBuffer>();
    record->m_pBuffer = std::move(b);
    record->m_nSize = size;
    record->m_nHalf = 1;
    return record;
}

// The caller owns the result. Name, ID and size are taken over; volumes, owner, successor and play
// state start at their defaults and are for the caller to set.
CRV_Sound* CRV_Sound::Duplicate(uint32_t flags) const {
    // A stream refills its buffer: given the shared samples it would overwrite them for every
    // other play of the sound.
    if (!g_pDirectSound || !m_pSoundBuffer || m_pSoundBuffer != m_pOwnBuffer.get() ||
        (flags & SF_STREAMED))
        return nullptr;
    std::unique_ptr<plat::AudioBuffer> b =
        g_pDirectSound->DuplicateBuffer(*m_pSoundBuffer->m_pBuffer);
    if (!b)
        return nullptr;
    auto sound = std::make_unique<CRV_Sound>();
    sound->m_pOwnBuffer = std::make_unique<SoundBuffer>();
    sound->m_pOwnBuffer->m_pBuffer = std::move(b);
    sound->m_pOwnBuffer->m_nSize = m_pSoundBuffer->m_nSize;
    sound->m_pSoundBuffer = sound->m_pOwnBuffer.get();
    sound->m_szFileName = m_szFileName;
    sound->m_bHasFileName = m_bHasFileName;
    sound->m_nFlags = flags;
    sound->m_nID = m_nID;
    return sound.release();
}

bool CRV_Sound::TakePoolBuffer(const plat::AudioFormat& format) {
    for (const std::unique_ptr<SoundBuffer>& ring : Pool()) {
        // Both tests are needed: a paused stream's ring is silent but still taken. The format must
        // match because a ring keeps the one it was made with.
        if (!ring->m_pTaker && !ring->m_pBuffer->IsPlaying() &&
            ring->m_pBuffer->Format() == format) {
            ring->m_nHalf = 1;
            ring->m_pTaker = this;
            m_pSoundBuffer = ring.get();
            return true;
        }
    }
    std::unique_ptr<SoundBuffer> ring = CreateBuffer(format, kStreamBufferSize, true);
    if (!ring)
        return false;
    ring->m_pTaker = this;
    m_pSoundBuffer = ring.get();
    Pool().push_back(std::move(ring));
    return true;
}

void CRV_Sound::ReleasePoolBuffer() {
    // After a hand-over the ring names the successor as its taker, and the old holder must not
    // clear that.
    if (m_pSoundBuffer && m_pSoundBuffer != m_pOwnBuffer.get() && m_pSoundBuffer->m_pTaker == this)
        m_pSoundBuffer->m_pTaker = nullptr;
    if (m_pSoundBuffer != m_pOwnBuffer.get())
        m_pSoundBuffer = nullptr;
}

void CRV_Sound::Play(float fadeInSeconds) {
    m_bDone = 0;
    m_bPaused = 0;
    m_nEndCount = 0;
    // A ring may already be playing here, as when the previous stream handed it over in Refill.
    // Rewinding would then break the gapless join, so playback simply goes on.
    const bool streamPlaying =
        IsStreamed() && m_pSoundBuffer && m_pSoundBuffer->m_pBuffer->IsPlaying();
    if (IsStreamed() && !streamPlaying) {
        // A ring this stream still holds (stopped while paused) is given back first.
        ReleasePoolBuffer();
        if (m_pDecoder && TakePoolBuffer(m_pDecoder->GetFormat().ToAudioFormat())) {
            m_pDecoder->Rewind();
            Refill(1);
            m_pSoundBuffer->m_pBuffer->SetPosition(0);
            // Half 1 means the first half was filled last. The first Update finds the position in
            // half 0, notices the difference and fills the second half before it is reached.
            m_pSoundBuffer->m_nHalf = 1;
        }
    }
    // Without a ring the stream does not play, and so is done at once.
    if (IsStreamed() && !m_pSoundBuffer) {
        m_bDone = 1;
        return;
    }
    m_fFadeProgress = 0;
    m_nFadeState = 0;
    if (fadeInSeconds > 0.01f) {
        m_fFadeSeconds = fadeInSeconds;
        m_nFadeState = 1;
        if (m_pSoundBuffer)
            m_pSoundBuffer->m_pBuffer->SetVolume(plat::AudioBuffer::kVolumeMin);
    } else {
        ApplyVolume(m_nVolume + m_nCategoryVolume);
    }
    if (m_pSoundBuffer && !streamPlaying) {
        if (!IsStreamed())
            m_pSoundBuffer->m_pBuffer->SetPosition(0);
        // IsLooping is true for every stream: the ring must wrap round even when the stream itself
        // does not repeat.
        m_pSoundBuffer->m_pBuffer->Play(IsLooping());
    }
    m_bDone = 0;
    m_fElapsed = 0;
}

void CRV_Sound::Stop() {
    if (m_pSoundBuffer)
        m_pSoundBuffer->m_pBuffer->Stop();
    m_bPaused = 0;
    m_bDone = 1;
    // A stopped sound continues into nothing.
    m_pNext = nullptr;
    if (IsStreamed())
        ReleasePoolBuffer();
}

void CRV_Sound::StartFadeOut(float seconds) {
    m_nFadeState = 2;
    m_fFadeProgress = 0;
    m_fFadeSeconds = seconds;
}

// A stream keeps its ring while paused: m_pTaker stays set, so the pool will not lend it out
// although it is silent.
void CRV_Sound::Pause() {
    if (m_pSoundBuffer)
        m_pSoundBuffer->m_pBuffer->Stop();
    m_bPaused = 1;
}

void CRV_Sound::Resume() {
    if (m_pSoundBuffer)
        m_pSoundBuffer->m_pBuffer->Play(IsLooping());
    m_bPaused = 0;
}

void CRV_Sound::SetVolume(int volume) {
    m_nVolume = volume;
    ApplyVolume(m_nVolume + m_nCategoryVolume);
}

void CRV_Sound::SetCategoryVolume(int volume) {
    m_nCategoryVolume = volume;
    ApplyVolume(m_nVolume + m_nCategoryVolume);
}

void CRV_Sound::ApplyVolume(int volume) {
    if (m_pSoundBuffer)
        m_pSoundBuffer->m_pBuffer->SetVolume(
            std::clamp(volume, plat::AudioBuffer::kVolumeMin, plat::AudioBuffer::kVolumeMax));
}

bool CRV_Sound::IsFinished() const {
    return !m_pSoundBuffer || !m_pSoundBuffer->m_pBuffer->IsPlaying();
}

void CRV_Sound::DetachOwner(const CRV_SoundOwner* owner) {
    // Without the null test, a null owner would match every sound that has none and mark its owner
    // as gone, which ends those flagged SF_END_WITH_OWNER.
    if (owner && m_pOwner == owner) {
        m_pOwner = nullptr;
        m_bOwnerGone = true;
    }
}

void CRV_Sound::Update(float dt) {
    if (!m_pSoundBuffer || m_bPaused || m_bDone)
        return;
    m_fElapsed += dt;
    if (m_fElapsed > kStaticCutMs && !IsLooping()) {
        m_pSoundBuffer->m_pBuffer->Stop();
        m_bDone = 1;
        return;
    }
    // A gone owner is neither visible nor active.
    if ((m_nFlags & SF_END_WITH_OWNER) && (m_pOwner || m_bOwnerGone)) {
        // m_bOwnerGone is tested first because DetachOwner has already nulled m_pOwner, which the
        // second half reads.
        if (m_bOwnerGone || (!m_pOwner->IsOwnerActive() && !m_pOwner->IsOwnerVisible())) {
            Stop();
            return;
        }
    }
    if (!IsStreamed())
        m_bDone = IsFinished() ? 1 : 0;

    if (m_nFadeState == 1) {
        if (m_fFadeSeconds > 0.01f && m_fFadeProgress < 1.f) {
            // With own volume 0, a fade of 2 seconds and a tick of 100 ms, progress grows by 0.05
            // and the level becomes 5000 * 0.05 - 5000 = -4750 plus the category volume. Progress
            // may overshoot 1; the next tick sets the exact level.
            m_fFadeProgress += dt / (m_fFadeSeconds * 1000.f);
            ApplyVolume(int((float(m_nVolume) + 5000.f) * m_fFadeProgress - 5000.f) +
                        m_nCategoryVolume);
        } else {
            ApplyVolume(m_nVolume + m_nCategoryVolume);
            m_nFadeState = 0;
        }
    } else if (m_nFadeState == 2) {
        if (m_fFadeSeconds > 0.01f && m_fFadeProgress < 1.f) {
            m_fFadeProgress += dt / (m_fFadeSeconds * 1000.f);
            ApplyVolume(int((float(m_nVolume) + 5000.f) * (1.f - m_fFadeProgress) - 5000.f) +
                        m_nCategoryVolume);
        } else {
            Stop();
            return;
        }
    }

    if (IsStreamed() && m_pSoundBuffer) {
        const uint32_t half = m_pSoundBuffer->m_nSize / 2;
        const int now = int(m_pSoundBuffer->m_pBuffer->Position() / half);
        if (now != m_pSoundBuffer->m_nHalf) {
            // This is stored before Refill, which may stop the sound or pass the ring on and so
            // leave m_pSoundBuffer null. As it lives in the ring, a successor inherits it.
            m_pSoundBuffer->m_nHalf = now;
            Refill(now);
        }
    }
}

// The argument is the half now being played, and the other one is written: 1 fills from offset 0,
// 0 fills from the middle. m_nEndCount spreads the end over three calls. The call that runs out of
// data pads its half with silence and sets 1; the next, made when that half starts to play, writes
// a silent half and sets 2; the third, made when the silence starts, stops the sound. The last
// samples are thus heard in full.
void CRV_Sound::Refill(int half) {
    if (half > 1 || !m_pSoundBuffer)
        return;
    if (m_nEndCount > 1) {
        Stop();
        return;
    }
    SoundBuffer* ring = m_pSoundBuffer;
    const uint32_t length = ring->m_nSize / 2;
    const uint32_t offset = half == 1 ? 0 : length;
    std::span<uint8_t> out = ring->m_pBuffer->Lock(offset, length);
    if (out.empty())
        return;
    const uint8_t silence = ring->m_pBuffer->Format().SilenceByte();
    auto silenceFrom = [&](uint32_t at) { std::memset(out.data() + at, silence, length - at); };

    if (m_nEndCount == 1) {
        silenceFrom(0);
        m_nEndCount = 2;
    } else if (m_pDecoder) {
        uint32_t got = m_pDecoder->Read(out.data(), length);
        if (got < length) {
            // SF_LOOP is tested before the successor, so a looping stream repeats even with a
            // sound chained after it. A stream of 20000 bytes filling a half of 65536 from its
            // start is written three times, then its first 5536 bytes again.
            if (m_nFlags & SF_LOOP) {
                // Round again until the half is full; a stream that gives nothing after its rewind
                // plays out silence instead.
                while (got < length) {
                    m_pDecoder->Rewind();
                    const uint32_t more = m_pDecoder->Read(out.data() + got, length - got);
                    if (more == 0) {
                        silenceFrom(got);
                        m_nEndCount = 1;
                        break;
                    }
                    got += more;
                }
            } else if (m_pNext && m_pNext->IsStreamed() && m_pNext->m_pDecoder &&
                       m_pNext->m_pDecoder->GetFormat().ToAudioFormat() ==
                           ring->m_pBuffer->Format()) {
                // The successor continues in this ring without a gap.
                CRV_Sound* next = m_pNext;
                next->ReleasePoolBuffer();
                next->m_pSoundBuffer = ring;
                ring->m_pTaker = next;
                next->m_pDecoder->Rewind();
                got += next->m_pDecoder->Read(out.data() + got, length - got);
                if (got < length)
                    silenceFrom(got);
                // The ring is let go without being stopped, as it now plays on for the successor.
                // Being done makes the server retire this sound and call Play on the next one,
                // although the last samples of this one are still to be heard.
                m_pSoundBuffer = nullptr;
                m_pNext = nullptr;
                m_bDone = 1;
                m_nEndCount = 0;
            } else {
                silenceFrom(got);
                m_nEndCount = 1;
            }
        }
    } else {
        silenceFrom(0);
        m_nEndCount = 1;
    }
    ring->m_pBuffer->Unlock();
}
