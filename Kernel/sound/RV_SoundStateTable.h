#pragma once
// Which sounds a pair (object, sound event) plays: at most two, each with its flags and volume,
// read from "SoundState.dat" in its text form ("TXT\r\n", one line of eight tokens per record) or
// its binary form ("BIN\r\n", 28-byte records).
#include <cstdint>
#include <string_view>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"

class CRV_ResourceServers;
class CRV_SoundServer;
class CRV_MusicServer;
class CRV_SoundOwner;

struct SoundStateRecord {
    int32_t m_nObjectID = -1;
    int32_t m_nStateID = -1;
    int32_t m_nSound1 = -1;
    int32_t m_nSound2 = -1;
    uint32_t m_nFlags = 0; // low 16 bits: sound 1; high 16 bits: sound 2
    int32_t m_nVolume1 = 0;
    int32_t m_nVolume2 = 0;

    static constexpr size_t kStoredSize = 28;
    bool operator==(const SoundStateRecord&) const = default;
};

class CRV_SoundStateTable {
public:
    CRV_SoundStateTable(CRV_ResourceServers* servers, CRV_NameServer* names,
                        CRV_SoundServer* soundServer, CRV_MusicServer* musicServer);
    CRV_SoundStateTable(const CRV_SoundStateTable&) = delete;
    CRV_SoundStateTable& operator=(const CRV_SoundStateTable&) = delete;

    // Replaces the records with the resource's; false (empty table) without a hub, for a resource
    // that cannot be read, or an unknown header.
    bool Load(ResourceID id);
    // The same from the resource's bytes.
    bool LoadFromBytes(std::string_view bytes);

    // Plays the sounds of the first record of the pair; false when there is none.
    bool PlayStateSounds(ResourceID object, ResourceID state, const CRV_SoundOwner* owner,
                         float factor, int unused);
    void StopStateSounds(ResourceID object, ResourceID state);
    int Find(ResourceID object, ResourceID state) const;
    void Add(const SoundStateRecord& record) { m_pRecords.push_back(record); }
    void StopAllSounds();

    int GetRecordCount() const { return int(m_pRecords.size()); }
    const SoundStateRecord& GetRecord(int index) const { return m_pRecords[size_t(index)]; }

private:
    bool ParseText(std::string_view text);
    void ParseBinary(std::string_view data);
    void PlayOne(int32_t id, uint32_t flags, int32_t volume, const CRV_SoundOwner* owner,
                 float factor);

    std::vector<SoundStateRecord> m_pRecords;
    CRV_ResourceServers* m_pServers;
    CRV_NameServer* m_pNameServer;
    CRV_SoundServer* m_pSoundServer;
    CRV_MusicServer* m_pMusicServer;
};
