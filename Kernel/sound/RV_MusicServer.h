#pragma once
// The music layer of the original design. It never plays anything: all music the game plays is
// streamed through the sound server. Its operations are kept so that their callers stay as they
// are, and each does nothing.
#include <cstdint>

#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/sound/RV_SoundFlags.h"

class CRV_FrameHost;

class CRV_DirectMusic {
public:
    CRV_DirectMusic() = default;
    virtual ~CRV_DirectMusic() = default;
    CRV_DirectMusic(const CRV_DirectMusic&) = delete;
    CRV_DirectMusic& operator=(const CRV_DirectMusic&) = delete;
};

class CRV_MusicServer {
public:
    CRV_MusicServer(CRV_FrameHost* mainFrame, CRV_NameServer* names, CRV_DirectMusic* music)
        : m_pMainFrame(mainFrame), m_pNameServer(names), m_pDirectMusic(music) {}
    virtual ~CRV_MusicServer() = default;
    CRV_MusicServer(const CRV_MusicServer&) = delete;
    CRV_MusicServer& operator=(const CRV_MusicServer&) = delete;

    void Activate() {}
    void PlayByID(ResourceID) {}
    void SetRepeat(int /*repeats*/, int /*volume*/, int /*third*/) {}
    void Stop(int) {}
    void Update() {}

private:
    CRV_FrameHost* m_pMainFrame;
    CRV_NameServer* m_pNameServer;
    CRV_DirectMusic* m_pDirectMusic;
};
