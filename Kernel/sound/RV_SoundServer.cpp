/*
 * Plays effects and music over a fixed set of channels, each a queue whose head is the sound being
 * heard. Main-thread calls choose or are given a channel, fetch a sound from the cache and start
 * or queue it; the worker then goes round the channels, retires heads that are done and updates
 * the others. The cache owns the sounds and the channels only point to them. m_Lock guards
 * channels, cache and switches: methods ending in Locked expect it held, and no one may wait for
 * the worker while holding it.
 */
#include "Kernel/sound/RV_SoundServer.h"

#include <cmath>

#include "Kernel/core/RV_Log.h"
#include "platform/audio/Audio.h"
#include "platform/process/CrashGuard.h"

namespace {

// The server the owner hook reaches; set while one exists.
std::atomic<CRV_SoundServer*> g_pHookServer{nullptr};

void OwnerGone(const CRV_SoundOwner* owner) {
    if (CRV_SoundServer* server = g_pHookServer.load())
        server->DetachOwner(owner);
}

} // namespace

// ---- CRV_SoundCache ----

CRV_SoundCache::~CRV_SoundCache() {
    Clear();
}

// Channels keep raw pointers to these sounds, so they must be emptied first, as the server's
// destructor does.
void CRV_SoundCache::Clear() {
    m_Sounds.clear();
}

// An idle sound with this ID comes first, then a duplicate of a static one that is busy, then a
// fresh load. An idle sound comes back with the flags it already had; the argument counts only for
// a duplicate or a load. A failed load is not remembered, so the next call tries again.
CRV_Sound* CRV_SoundCache::GetByID(ResourceID id, uint32_t flags) {
    for (const auto& s : m_Sounds)
        if (s->GetID() == id && !s->GetFileName() && s->IsDone())
            return s.get();
    for (const auto& s : m_Sounds) {
        if (s->GetID() == id && !s->GetFileName() && !s->IsStreamed()) {
            if (CRV_Sound* dup = s->Duplicate(flags)) {
                m_Sounds.emplace_back(dup);
                return dup;
            }
            break;
        }
    }
    auto sound = std::make_unique<CRV_Sound>();
    if (!sound->LoadByID(id, flags))
        return nullptr;
    m_Sounds.push_back(std::move(sound));
    return m_Sounds.back().get();
}

CRV_Sound* CRV_SoundCache::GetByName(const char* path, uint32_t flags) {
    if (!path)
        return nullptr;
    const std::string name(path);
    for (const auto& s : m_Sounds)
        if (s->GetFileName() && *s->GetFileName() == name && s->IsDone())
            return s.get();
    for (const auto& s : m_Sounds) {
        if (s->GetFileName() && *s->GetFileName() == name && !s->IsStreamed()) {
            if (CRV_Sound* dup = s->Duplicate(flags)) {
                m_Sounds.emplace_back(dup);
                return dup;
            }
            break;
        }
    }
    auto sound = std::make_unique<CRV_Sound>();
    if (!sound->LoadByName(path, flags))
        return nullptr;
    m_Sounds.push_back(std::move(sound));
    return m_Sounds.back().get();
}

// ---- CRV_SoundChannel ----

bool CRV_SoundChannel::Add(const SoundQueueItem& item) {
    if (GetCount() > kMaxCount)
        return false;
    m_Items.push_back(item);
    return true;
}

// ---- CRV_SoundServer ----

CRV_SoundServer::CRV_SoundServer(CRV_FrameHost* mainFrame, CRV_SoundCache* cache,
                                 RV_SoundTiming timing)
    : m_pMainFrame(mainFrame), m_pCache(cache), m_Timing(std::move(timing)) {
    InitDirectSound(kDeviceChannels, kDeviceRate, kDeviceBits);
    // The pointer is set before the hook that reads it, and the worker starts last, when the
    // device has been opened.
    g_pHookServer.store(this);
    SetSoundOwnerGoneHook(&OwnerGone);
    StartThread();
}

// The order matters. The worker is joined before anything it uses goes away, and the owner hook is
// removed before the cache it walks is emptied. Sounds give their rings back while being
// destroyed, so the pool is freed after the cache, and the device reference is dropped last.
CRV_SoundServer::~CRV_SoundServer() {
    StopThread();
    {
        std::lock_guard lock(m_Lock);
        for (int i = 0; i < kChannelCount; ++i)
            StopChannelLocked(i);
    }
    if (g_pHookServer.load() == this) {
        SetSoundOwnerGoneHook(nullptr);
        g_pHookServer.store(nullptr);
    }
    if (m_pCache)
        m_pCache->Clear();
    FreeSoundBufferPool();
    ReleaseDirectSound();
}

void CRV_SoundServer::InitDirectSound(int channels, uint32_t rate, int bits) {
    ReleaseDirectSound();
    std::shared_ptr<plat::AudioDevice> device =
        plat::OpenAudioDevice({uint16_t(channels), rate, uint16_t(bits)});
    // No device: the game runs silent, without a message.
    if (!device)
        return;
    // The device mixes at the rate it gave; the game goes on, and the log says so.
    if (device->OutputFormat() != plat::AudioFormat{uint16_t(channels), rate, uint16_t(bits)})
        RV_GetLog()
            .Write("Error setting primary sound buffer format: ")
            .WriteInt(channels)
            .Write(" channels, ")
            .WriteInt(int(rate))
            .Write(" Hz, ")
            .WriteInt(bits)
            .Write("bits\n");
    g_pDirectSound = std::move(device);
    RV_GetLog().Write("DirectSound initialized ok.\n");
}

void CRV_SoundServer::ReleaseDirectSound() {
    g_pDirectSound.reset();
}

// A straight line over the range: 100 gives 0, 50 gives -2500 and 1 gives -4950, while 0 and below
// give the minimum.
int CRV_SoundServer::VolumeFromPercent(int percent) {
    return percent > 0 ? percent * 50 - 5000 : plat::AudioBuffer::kVolumeMin;
}

// The logarithmic scale, in hundredths of a decibel: 100 gives 0, 50 gives -602 and 10 gives
// -2000. Above 100 the result is positive and offsets the category volume it is added to, so 200
// gives +602.
int CRV_SoundServer::GainFromPercent(int percent) {
    return percent > 0 ? int(2000.0 * std::log10(double(percent) / 100.0))
                       : plat::AudioBuffer::kVolumeMin;
}

// ---- channels ----

void CRV_SoundServer::RetireHeadLocked(int channel) {
    CRV_SoundChannel& ch = m_Channels[channel];
    ch.RemoveHead();
    if (ch.IsEmpty())
        return;
    CRV_Sound* head = ch[0].m_pSound;
    // A sound's successor always mirrors item 1 of its queue, so the new head is linked here, when
    // it moves up. Play leaves a ring it has already taken over running, so a gapless join is not
    // restarted.
    head->SetNext(ch.GetCount() > 1 ? ch[1].m_pSound : nullptr);
    head->Play(ch[0].m_fFadeIn);
}

int CRV_SoundServer::ChooseChannelLocked(ResourceID id) {
    int sameID = 0;
    int empty = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        CRV_SoundChannel& ch = m_Channels[i];
        if (!ch.IsEmpty() && ch.Head()->IsDone())
            RetireHeadLocked(i);
        if (ch.IsEmpty())
            ++empty;
        else if (ch.Head()->GetID() == id)
            ++sameID;
    }
    // The search starts at 1, so channel 0 is never handed out here. Once four heads have this ID,
    // a further play takes over the first of them instead of a new channel. Otherwise an empty
    // channel is used, and with none empty the first head that is unprotected and has another ID
    // gives way. The result is -1 when nothing fits, and the sound is then dropped.
    int found = -1;
    for (int i = 1; i < kChannelCount && found < 0; ++i) {
        const CRV_Sound* head = m_Channels[i].Head();
        if (sameID >= 4) {
            if (head && head->GetID() == id)
                found = i;
        } else if (empty >= 1) {
            if (!head)
                found = i;
        } else if (head && !(head->GetFlags() & SF_PROTECTED) && head->GetID() != id) {
            found = i;
        }
    }
    if (found >= 0)
        StopChannelLocked(found);
    return found;
}

void CRV_SoundServer::StopChannelLocked(int channel) {
    CRV_SoundChannel& ch = m_Channels[channel];
    if (ch.IsEmpty())
        return;
    ch.Head()->Stop();
    ch.SetCount(0);
}

void CRV_SoundServer::StopMusicLocked() {
    for (int i = 0; i < kChannelCount; ++i)
        if (const CRV_Sound* head = m_Channels[i].Head(); head && (head->GetFlags() & SF_MUSIC))
            StopChannelLocked(i);
}

// Unlike StopMusicLocked this leaves the queue in place: the stopped head is done, and whoever
// next retires it starts the item behind it, if there is one.
void CRV_SoundServer::StopEffectsLocked() {
    for (int i = 0; i < kChannelCount; ++i)
        if (const CRV_Sound* head = m_Channels[i].Head(); head && !(head->GetFlags() & SF_MUSIC))
            FadeOutChannelLocked(i, 0);
}

// The channel is not emptied. When the fade ends the head counts as done, is retired, and the next
// queued sound starts with its own fade-in.
void CRV_SoundServer::FadeOutChannelLocked(int channel, float seconds) {
    CRV_Sound* head = m_Channels[channel].Head();
    if (!head)
        return;
    if (seconds > 0.01f)
        head->StartFadeOut(seconds);
    else
        head->Stop();
}

void CRV_SoundServer::QueueSoundLocked(int channel, CRV_Sound* sound, float fadeIn) {
    if (!sound)
        return;
    CRV_SoundChannel& ch = m_Channels[channel];
    sound->SetCategoryVolume(VolumeFromPercent(m_nMusicVolume));
    sound->SetVolume(0);
    // An empty channel starts the sound at once. Only the second item is linked to the head here;
    // later ones are linked when they move up. The count must therefore be read before Add.
    if (ch.IsEmpty())
        sound->Play(fadeIn);
    else if (ch.GetCount() == 1)
        ch.Head()->SetNext(sound);
    ch.Add({sound, fadeIn});
}

void CRV_SoundServer::ReplaceSoundLocked(int channel, CRV_Sound* sound, float fadeIn) {
    StopChannelLocked(channel);
    if (!sound)
        return;
    sound->SetCategoryVolume(VolumeFromPercent(m_nMusicVolume));
    sound->SetVolume(0);
    sound->Play(fadeIn);
    m_Channels[channel].SetCount(0);
    m_Channels[channel].Add({sound, fadeIn});
}

int CRV_SoundServer::BusyChannelCountLocked() const {
    int busy = 0;
    for (const CRV_SoundChannel& ch : m_Channels)
        busy += ch.IsEmpty() ? 0 : 1;
    return busy;
}

// ---- operations of the main thread ----

void CRV_SoundServer::PlayByID(ResourceID id, uint32_t flags, const CRV_SoundOwner* owner,
                               int gainPercent) {
    std::lock_guard lock(m_Lock);
    if (!m_bEffectsEnabled || !g_pDirectSound || !m_pCache)
        return;
    // The channel is chosen before the sound is fetched. If a head with the same ID is stopped to
    // make room, its sound becomes idle and GetByID can return it without duplicating or loading.
    const int channel = ChooseChannelLocked(id);
    if (channel < 0)
        return;
    CRV_Sound* sound = m_pCache->GetByID(id, flags);
    if (!sound)
        return;
    sound->SetOwner(owner);
    sound->SetCategoryVolume(
        VolumeFromPercent((flags & SF_MUSIC) ? m_nMusicVolume : m_nEffectsVolume));
    sound->SetVolume(GainFromPercent(gainPercent));
    sound->Play(0);
    m_Channels[channel].Add({sound, 0});
}

void CRV_SoundServer::QueueByName(int channel, const char* path, float fadeIn) {
    std::lock_guard lock(m_Lock);
    if (!m_bMusicEnabled || !g_pDirectSound || !m_pCache || !ValidChannel(channel))
        return;
    QueueSoundLocked(channel, m_pCache->GetByName(path, SF_MUSIC_STREAM), fadeIn);
}

void CRV_SoundServer::ReplaceByName(int channel, const char* path, float fadeIn) {
    std::lock_guard lock(m_Lock);
    if (!m_bMusicEnabled || !g_pDirectSound || !m_pCache || !ValidChannel(channel))
        return;
    // The sound is fetched before the channel is stopped, so a stream still playing there is not
    // idle and the same path loads a second instance. A null result still stops the channel,
    // whereas QueueByName leaves it as it was.
    ReplaceSoundLocked(channel, m_pCache->GetByName(path, SF_MUSIC_STREAM), fadeIn);
}

void CRV_SoundServer::QueueByID(int channel, ResourceID id, float fadeIn) {
    std::lock_guard lock(m_Lock);
    if (!m_bMusicEnabled || !g_pDirectSound || !m_pCache || !ValidChannel(channel))
        return;
    QueueSoundLocked(channel, m_pCache->GetByID(id, SF_MUSIC_STREAM), fadeIn);
}

void CRV_SoundServer::ReplaceByID(int channel, ResourceID id, float fadeIn) {
    std::lock_guard lock(m_Lock);
    if (!m_bMusicEnabled || !g_pDirectSound || !m_pCache || !ValidChannel(channel))
        return;
    ReplaceSoundLocked(channel, m_pCache->GetByID(id, SF_MUSIC_STREAM), fadeIn);
}

void CRV_SoundServer::FadeOutChannel(int channel, float seconds) {
    std::lock_guard lock(m_Lock);
    if (ValidChannel(channel))
        FadeOutChannelLocked(channel, seconds);
}

void CRV_SoundServer::TrimQueue(int channel) {
    std::lock_guard lock(m_Lock);
    if (!ValidChannel(channel) || m_Channels[channel].IsEmpty())
        return;
    m_Channels[channel].SetCount(1);
    // The dropped items no longer follow the head.
    m_Channels[channel].Head()->SetNext(nullptr);
}

void CRV_SoundServer::StopID(ResourceID id, float seconds) {
    std::lock_guard lock(m_Lock);
    for (int i = 0; i < kChannelCount; ++i)
        if (const CRV_Sound* head = m_Channels[i].Head(); head && head->GetID() == id)
            FadeOutChannelLocked(i, seconds);
}

void CRV_SoundServer::StopEffects() {
    std::lock_guard lock(m_Lock);
    StopEffectsLocked();
}

void CRV_SoundServer::StopAll() {
    std::lock_guard lock(m_Lock);
    for (int i = 0; i < kChannelCount; ++i)
        StopChannelLocked(i);
}

void CRV_SoundServer::SetVolumeByID(ResourceID id, int percent) {
    std::lock_guard lock(m_Lock);
    for (CRV_SoundChannel& ch : m_Channels)
        if (CRV_Sound* head = ch.Head(); head && head->GetID() == id)
            head->SetVolume(VolumeFromPercent(percent));
}

void CRV_SoundServer::SetEffectsVolume(int percent) {
    std::lock_guard lock(m_Lock);
    m_nEffectsVolume = percent;
    for (CRV_SoundChannel& ch : m_Channels)
        for (int i = 0; i < ch.GetCount(); ++i)
            if (!(ch[i].m_pSound->GetFlags() & SF_MUSIC))
                ch[i].m_pSound->SetCategoryVolume(VolumeFromPercent(percent));
}

void CRV_SoundServer::SetMusicVolume(int percent) {
    std::lock_guard lock(m_Lock);
    m_nMusicVolume = percent;
    for (CRV_SoundChannel& ch : m_Channels)
        for (int i = 0; i < ch.GetCount(); ++i)
            if (ch[i].m_pSound->GetFlags() & SF_MUSIC)
                ch[i].m_pSound->SetCategoryVolume(VolumeFromPercent(percent));
}

int CRV_SoundServer::GetMusicVolume() const {
    std::lock_guard lock(m_Lock);
    return m_nMusicVolume;
}

bool CRV_SoundServer::SetEffectsEnabled(bool on) {
    bool bothOff = false;
    bool result = false;
    {
        std::lock_guard lock(m_Lock);
        m_bEffectsEnabled = on && g_pDirectSound ? 1 : 0;
        if (!m_bEffectsEnabled)
            StopEffectsLocked();
        bothOff = !m_bEffectsEnabled && !m_bMusicEnabled;
        result = m_bEffectsEnabled != 0;
    }
    ApplySwitches(bothOff);
    return result;
}

bool CRV_SoundServer::SetMusicEnabled(bool on) {
    bool bothOff = false;
    bool result = false;
    {
        std::lock_guard lock(m_Lock);
        m_bMusicEnabled = on && g_pDirectSound ? 1 : 0;
        if (!m_bMusicEnabled)
            StopMusicLocked();
        bothOff = !m_bEffectsEnabled && !m_bMusicEnabled;
        result = m_bMusicEnabled != 0;
    }
    ApplySwitches(bothOff);
    return result;
}

// The thread is stopped and started outside the lock, which the worker takes.
void CRV_SoundServer::ApplySwitches(bool bothOff) {
    bool music = false;
    bool effects = false;
    {
        std::lock_guard lock(m_Lock);
        music = m_bMusicEnabled != 0;
        effects = m_bEffectsEnabled != 0;
    }
    // With both switches off nothing needs updating, so the worker ends. Music restarts it even
    // when it runs; StartThread joins the old one first, so there are never two.
    if (bothOff)
        StopThread();
    else if (music)
        StartThread();
    else if (effects && !IsThreadRunning())
        StartThread();
}

void CRV_SoundServer::PauseAll() {
    std::lock_guard lock(m_Lock);
    if (m_bAllPaused)
        return;
    // Only a head that is still sounding is paused: one that already played out is not marked,
    // so the resume does not start it again.
    for (CRV_SoundChannel& ch : m_Channels)
        if (CRV_Sound* head = ch.Head(); head && !head->IsDone() && !head->IsFinished())
            head->Pause();
    // The flag also holds back the worker's updates, so fades, the time limit and stream refills
    // stand still until ResumeAll.
    m_bAllPaused = 1;
}

bool CRV_SoundServer::IsAllPaused() const {
    std::lock_guard lock(m_Lock);
    return m_bAllPaused != 0;
}

void CRV_SoundServer::ResumeAll() {
    std::lock_guard lock(m_Lock);
    if (!m_bAllPaused)
        return;
    // Only the heads the pause stopped play again. The others were stopped during the pause
    // (level loading stops the effects), were played during it (the pause menu's clicks) or had
    // ended before it: the ones that no longer sound are retired, never replayed.
    for (int i = 0; i < kChannelCount; ++i) {
        CRV_Sound* head = m_Channels[i].Head();
        if (!head)
            continue;
        // A sound played during the pause got no Update, so m_bDone is still 0 after it has ended.
        // That is why the other branch asks the device through IsFinished too.
        if (head->IsPaused() && head->GetBuffer() && !head->IsDone())
            head->Resume();
        else if (head->IsDone() || head->IsFinished())
            RetireHeadLocked(i);
    }
    m_bAllPaused = 0;
}

void CRV_SoundServer::DetachOwner(const CRV_SoundOwner* owner) {
    std::lock_guard lock(m_Lock);
    if (!m_pCache)
        return;
    // The whole cache is walked, not just the channels, because an idle sound may still point to
    // its last owner. Updates run under the same lock, so after this returns the worker no longer
    // reads the owner.
    for (int i = 0; i < m_pCache->GetCount(); ++i)
        m_pCache->GetAt(i)->DetachOwner(owner);
}

int CRV_SoundServer::GetChannelCount(int channel) const {
    std::lock_guard lock(m_Lock);
    return ValidChannel(channel) ? m_Channels[channel].GetCount() : 0;
}

CRV_Sound* CRV_SoundServer::GetChannelSound(int channel, int index) const {
    std::lock_guard lock(m_Lock);
    if (!ValidChannel(channel) || index < 0 || index >= m_Channels[channel].GetCount())
        return nullptr;
    return const_cast<CRV_SoundChannel&>(m_Channels[channel])[index].m_pSound;
}

int CRV_SoundServer::BusyChannelCount() const {
    std::lock_guard lock(m_Lock);
    return BusyChannelCountLocked();
}

bool CRV_SoundServer::IsEffectsEnabled() const {
    std::lock_guard lock(m_Lock);
    return m_bEffectsEnabled != 0;
}

bool CRV_SoundServer::IsMusicEnabled() const {
    std::lock_guard lock(m_Lock);
    return m_bMusicEnabled != 0;
}

// ---- the worker ----

void CRV_SoundServer::Sleep(uint32_t ms) {
    if (m_Timing.sleep)
        m_Timing.sleep(ms);
    else
        plat::SleepMs(ms);
}

bool CRV_SoundServer::UpdateChannelLocked(int channel, float dt) {
    CRV_SoundChannel& ch = m_Channels[channel];
    // This is checked again because the lock was free while the worker slept, and the main thread
    // may have stopped the channel or paused everything.
    if (ch.IsEmpty() || m_bAllPaused)
        return false;
    if (ch.Head()->IsDone())
        RetireHeadLocked(channel);
    if (ch.IsEmpty())
        return false;
    CRV_Sound* head = ch.Head();
    head->Update(dt);
    return head->IsStreamed();
}

// The lock is taken anew for each channel and released for the sleeps, so main-thread calls can
// get in between. With one stream and three effects a pass sleeps 4 * 10 + 20 = 60 ms, and this
// must stay well below the time a stream takes to play half its ring.
void CRV_SoundServer::Update(float dt) {
    for (int i = 0; i < kChannelCount; ++i) {
        {
            std::lock_guard lock(m_Lock);
            if (m_Channels[i].IsEmpty())
                continue;
        }
        // The head's own 10 ms, outside the lock.
        Sleep(10);
        bool streamed = false;
        {
            std::lock_guard lock(m_Lock);
            streamed = UpdateChannelLocked(i, dt);
        }
        if (streamed)
            Sleep(20);
    }
}

void CRV_SoundServer::WorkerThread() {
    // A crash in this thread is reported too, its stack overflow included.
    plat::CrashGuard::ProtectThread();
    plat::Clock& clock = m_Timing.clock ? *m_Timing.clock : plat::GetClock();
    try {
        uint32_t previous = clock.NowMs();
        while (!m_bStopThread.load()) {
            const uint32_t now = clock.NowMs();
            bool busy = false;
            {
                std::lock_guard lock(m_Lock);
                busy = BusyChannelCountLocked() > 0 && !m_bAllPaused;
            }
            // The unsigned difference survives the clock's wrap: from 4294967290 to 10 it gives 16
            // ms.
            if (busy)
                Update(float(uint32_t(now - previous)));
            else
                Sleep(10);
            // Taking the time from before the pass charges its sleeps to the next one. It also
            // advances while idle or paused, so a long silence is not counted against the next
            // sound.
            previous = now;
        }
    } catch (...) {
        // Nothing may leave the thread: the error is logged and kept for the main thread.
        std::exception_ptr error = std::current_exception();
        // Building or writing the log line may throw as well; the inner handlers keep that from
        // leaving the thread and from losing the first error.
        try {
            std::string line = "ERROR: sound worker: ";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                line += e.what();
            } catch (...) {
                line += "unknown exception";
            }
            RV_GetLog().Write(line).Write("\n");
        } catch (...) {
        }
        std::lock_guard lock(m_Lock);
        m_WorkerError = error;
    }
}

void CRV_SoundServer::RethrowWorkerError() {
    std::exception_ptr error;
    {
        std::lock_guard lock(m_Lock);
        std::swap(error, m_WorkerError);
    }
    if (error)
        std::rethrow_exception(error);
}

void CRV_SoundServer::StartThread() {
    // Assigning to a std::thread that is still joinable ends the program, and the stop flag may be
    // cleared only after the old worker has seen it.
    StopThread();
    m_bStopThread.store(false);
    if (m_Timing.runThread)
        m_hThread = std::thread(&CRV_SoundServer::WorkerThread, this);
}

// The worker reads the flag between passes, so the join may wait for a whole pass. Call it without
// m_Lock, which the worker needs to finish, and not from the worker itself. With no thread running
// it does nothing but set the flag.
void CRV_SoundServer::StopThread() {
    m_bStopThread.store(true);
    if (m_hThread.joinable())
        m_hThread.join();
}
