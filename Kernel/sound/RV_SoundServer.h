#pragma once
// The game's mixer front: the audio device, sixteen channel queues of sounds, the effects and music
// volumes and switches, and a worker thread that keeps the channels going (retires finished heads,
// starts queued sounds, runs fades and refills streams). CRV_SoundCache keeps every sound that was
// ever loaded and hands finished ones out again.
//
// Threads: one server lock is held for every main-thread operation and, on the worker, for the
// handling of one channel (retire, start, update and refill of its head); the worker's sleeps are
// outside it and it is never joined while the lock is held. The mixer's own lock comes after it.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Kernel/sound/RV_Sound.h"
#include "platform/base/Clock.h"

class CRV_FrameHost;

class CRV_SoundCache {
public:
    CRV_SoundCache() = default;
    virtual ~CRV_SoundCache();
    CRV_SoundCache(const CRV_SoundCache&) = delete;
    CRV_SoundCache& operator=(const CRV_SoundCache&) = delete;

    // A finished sound of the ID (as it was loaded), else a duplicate of a static one, else a new
    // load; null when it cannot be loaded.
    CRV_Sound* GetByID(ResourceID id, uint32_t flags);
    // The same by file name (compared byte for byte).
    CRV_Sound* GetByName(const char* path, uint32_t flags);
    void Clear();

    int GetCount() const { return int(m_Sounds.size()); }
    CRV_Sound* GetAt(int index) const {
        return index >= 0 && index < GetCount() ? m_Sounds[size_t(index)].get() : nullptr;
    }

private:
    std::vector<std::unique_ptr<CRV_Sound>> m_Sounds; // in the order of loading
};

struct SoundQueueItem {
    CRV_Sound* m_pSound = nullptr;
    float m_fFadeIn = 0;
};

// One channel's queue; item 0 is the head that plays. The sounds belong to the cache.
class CRV_SoundChannel {
public:
    static constexpr int kMaxCount = 65533;

    int GetCount() const { return int(m_Items.size()); }
    bool IsEmpty() const { return m_Items.empty(); }
    SoundQueueItem& operator[](int i) { return m_Items[size_t(i)]; }
    CRV_Sound* Head() const { return m_Items.empty() ? nullptr : m_Items.front().m_pSound; }
    // Refused (false) at a count above 65533.
    bool Add(const SoundQueueItem& item);
    void RemoveHead() { m_Items.erase(m_Items.begin()); }
    void SetCount(int count) { m_Items.resize(size_t(count)); }

private:
    std::vector<SoundQueueItem> m_Items;
};

// What the worker measures time with and sleeps on; tests drive passes by hand instead.
struct RV_SoundTiming {
    plat::Clock* clock = nullptr;           // null: the process clock
    std::function<void(uint32_t ms)> sleep; // empty: plat::SleepMs
    bool runThread = true; // false: no worker thread; the owner calls Update itself
};

class CRV_SoundServer {
public:
    static constexpr int kChannelCount = 16;
    // The mix format asked of the device. The effects and music are made at 44.1 and 48 kHz: a
    // lower mix rate would fold their highs back into the audible band.
    static constexpr int kDeviceChannels = 2;
    static constexpr uint32_t kDeviceRate = 44100;
    static constexpr int kDeviceBits = 16;

    // Opens the device (the format above asked) and starts the worker. `cache` is the resource
    // servers hub's sound cache.
    CRV_SoundServer(CRV_FrameHost* mainFrame, CRV_SoundCache* cache,
                    RV_SoundTiming timing = {});
    virtual ~CRV_SoundServer();
    CRV_SoundServer(const CRV_SoundServer&) = delete;
    CRV_SoundServer& operator=(const CRV_SoundServer&) = delete;

    static int VolumeFromPercent(int percent);
    static int GainFromPercent(int percent);

    void PlayByID(ResourceID id, uint32_t flags, const CRV_SoundOwner* owner, int gainPercent);
    void QueueByName(int channel, const char* path, float fadeIn);
    void ReplaceByName(int channel, const char* path, float fadeIn);
    void QueueByID(int channel, ResourceID id, float fadeIn);
    void ReplaceByID(int channel, ResourceID id, float fadeIn);
    void FadeOutChannel(int channel, float seconds);
    void TrimQueue(int channel);
    void StopID(ResourceID id, float seconds);
    void StopEffects();
    void StopAll();
    void SetVolumeByID(ResourceID id, int percent);
    void SetEffectsVolume(int percent);
    void SetMusicVolume(int percent);
    int GetMusicVolume() const;
    bool SetEffectsEnabled(bool on);
    bool SetMusicEnabled(bool on);
    void PauseAll();
    void ResumeAll();
    // Detaches a going owner from every sound.
    void DetachOwner(const CRV_SoundOwner* owner);

    // One pass of the worker over the sixteen channels; `dt` in milliseconds.
    void Update(float dt);
    // An exception the worker thread caught (and logged) is thrown again here, once.
    void RethrowWorkerError();

    bool HasDevice() const { return g_pDirectSound != nullptr; }
    bool IsThreadRunning() const { return !m_bStopThread.load(); }
    // Reading channel state (tests, the log); hold no reference past the call.
    int GetChannelCount(int channel) const;
    CRV_Sound* GetChannelSound(int channel, int index) const;
    int BusyChannelCount() const;
    bool IsAllPaused() const;
    bool IsEffectsEnabled() const;
    bool IsMusicEnabled() const;

private:
    void InitDirectSound(int channels, uint32_t rate, int bits);
    void ReleaseDirectSound();
    void ApplySwitches(bool bothOff);
    void StartThread();
    void StopThread();
    void WorkerThread();
    void Sleep(uint32_t ms);

    // The *Locked operations expect the server lock held.
    int ChooseChannelLocked(ResourceID id);
    // Removes a finished head and starts the sound queued behind it.
    void RetireHeadLocked(int channel);
    void StopChannelLocked(int channel);
    void StopMusicLocked();
    void StopEffectsLocked();
    void FadeOutChannelLocked(int channel, float seconds);
    void QueueSoundLocked(int channel, CRV_Sound* sound, float fadeIn);
    void ReplaceSoundLocked(int channel, CRV_Sound* sound, float fadeIn);
    int BusyChannelCountLocked() const;
    // Handles one channel in a pass; true when its head is streamed.
    bool UpdateChannelLocked(int channel, float dt);
    bool ValidChannel(int channel) const { return channel >= 0 && channel < kChannelCount; }

    mutable std::mutex m_Lock;
    std::atomic<bool> m_bStopThread{true};
    std::thread m_hThread;
    int m_nEffectsVolume = 100;
    int m_nMusicVolume = 100;
    int m_bMusicEnabled = 1;
    int m_bEffectsEnabled = 0;
    int m_bAllPaused = 0;
    [[maybe_unused]] CRV_FrameHost*
        m_pMainFrame; // kept as the frame gave it; nothing reads it yet
    CRV_SoundCache* m_pCache;
    CRV_SoundChannel m_Channels[kChannelCount];
    RV_SoundTiming m_Timing;
    std::exception_ptr m_WorkerError; // under the lock
};
