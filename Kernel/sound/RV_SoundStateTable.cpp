/*
 * Loads a table that ties an object and a state to up to two sounds, then starts or stops them on
 * request. Load reads a resource and passes its bytes to LoadFromBytes, which picks the text or
 * the binary parser by the first five bytes. Play and stop requests look a record up by its object
 * and state; for playing, the group type of each sound's ID decides whether the sound server or
 * the music server gets it. A load empties the table first, so a failed one leaves no records
 * behind.
 */
#include "Kernel/sound/RV_SoundStateTable.h"

#include <string>

#include "Kernel/core/RV_Tokenizer.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/sound/RV_MusicServer.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "platform/base/ByteReader.h"

namespace {

constexpr std::string_view kTextHeader = "TXT\r\n";
constexpr std::string_view kBinaryHeader = "BIN\r\n";

// The next line up to a line feed, without the carriage returns and line feeds at its end.
std::string_view NextLine(std::string_view& text) {
    // With no line feed left, `lf` is npos: substr takes the whole rest and the text becomes
    // empty, which ends the caller's loop.
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

// A word up to the next blank, or a quoted text up to the closing quote (or the line's end);
// the blanks after it are passed.
std::string NextToken(std::string_view& line) {
    // From the line `"a b" c` the first call returns a b and leaves c; an empty line gives an
    // empty token.
    std::string token;
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        const size_t close = line.find('"');
        token = std::string(line.substr(0, close));
        line.remove_prefix(close == std::string_view::npos ? line.size() : close + 1);
    } else {
        const size_t blank = line.find(' ');
        token = std::string(line.substr(0, blank));
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank);
    }
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    return token;
}

} // namespace

// The pointers may be null: the methods check the ones they need before use.
CRV_SoundStateTable::CRV_SoundStateTable(CRV_ResourceServers* servers, CRV_NameServer* names,
                                         CRV_SoundServer* soundServer, CRV_MusicServer* musicServer)
    : m_pServers(servers), m_pNameServer(names), m_pSoundServer(soundServer),
      m_pMusicServer(musicServer) {}

bool CRV_SoundStateTable::Load(ResourceID id) {
    m_pRecords.clear();
    if (!m_pServers || !m_pServers->GetIOManager())
        return false;
    plat::ResourceReader reader = m_pServers->GetIOManager()->OpenRead(id);
    if (!reader)
        return false;
    // The whole resource and nothing past it: a pack entry is followed by other entries' bytes.
    return LoadFromBytes(reader.ReadAll());
}

bool CRV_SoundStateTable::LoadFromBytes(std::string_view bytes) {
    m_pRecords.clear();
    if (bytes.size() < kTextHeader.size())
        return false;
    const std::string_view header = bytes.substr(0, kTextHeader.size());
    const std::string_view body = bytes.substr(kTextHeader.size());
    if (header == kTextHeader)
        return ParseText(body);
    if (header == kBinaryHeader) {
        ParseBinary(body);
        return true;
    }
    return false;
}

bool CRV_SoundStateTable::ParseText(std::string_view text) {
    if (!m_pNameServer)
        return false;
    while (!text.empty()) {
        std::string_view line = NextLine(text);
        // An empty line ends the table: rows after it are not read.
        if (line.empty())
            break;
        // Columns: object, state, then name, flags and volume of the first sound and the same of
        // the second. A short row leaves the last tokens empty.
        std::string t[8];
        for (std::string& token : t)
            token = NextToken(line);
        SoundStateRecord r;
        r.m_nObjectID = int32_t(m_pNameServer->GetIDByName(t[0]));
        r.m_nStateID = int32_t(m_pNameServer->GetIDByName(t[1]));
        r.m_nSound1 = int32_t(m_pNameServer->GetIDByName(t[2]));
        const uint32_t flags1 = ParseNumber(t[3].c_str());
        r.m_nVolume1 = int32_t(ParseNumber(t[4].c_str()));
        r.m_nSound2 = int32_t(m_pNameServer->GetIDByName(t[5]));
        const uint32_t flags2 = ParseNumber(t[6].c_str());
        r.m_nVolume2 = int32_t(ParseNumber(t[7].c_str()));
        // Both flag words share one field, the first in the low half: 1 and 2 pack to 0x00020001.
        // Bits above the low sixteen of either are dropped.
        r.m_nFlags = (flags1 & 0xFFFFu) | (flags2 << 16);
        m_pRecords.push_back(r);
    }
    return true;
}

void CRV_SoundStateTable::ParseBinary(std::string_view data) {
    // Whole records only: a cut-off last record is dropped.
    plat::ByteReader in(data);
    while (in.Remaining() >= SoundStateRecord::kStoredSize) {
        SoundStateRecord r;
        // Seven 4-byte fields, 28 bytes; unlike in a text row, both sounds come before the flags
        // and both volumes last.
        r.m_nObjectID = in.I32();
        r.m_nStateID = in.I32();
        r.m_nSound1 = in.I32();
        r.m_nSound2 = in.I32();
        r.m_nFlags = in.U32();
        r.m_nVolume1 = in.I32();
        r.m_nVolume2 = in.I32();
        m_pRecords.push_back(r);
    }
}

int CRV_SoundStateTable::Find(ResourceID object, ResourceID state) const {
    // For duplicate pairs the first record wins.
    for (size_t i = 0; i < m_pRecords.size(); ++i)
        if (uint32_t(m_pRecords[i].m_nObjectID) == object &&
            uint32_t(m_pRecords[i].m_nStateID) == state)
            return int(i);
    return -1;
}

void CRV_SoundStateTable::PlayOne(int32_t id, uint32_t flags, int32_t volume,
                                  const CRV_SoundOwner* owner, float factor) {
    // An ID of -1 marks an empty sound slot.
    if (id == -1 || !m_pNameServer)
        return;
    // The group index comes from the file: one outside the table is neither sound nor music.
    const CRV_NameGroup* group = m_pNameServer->GetGroup(GroupOfID(ResourceID(id)));
    if (!group)
        return;
    if (group->m_nType == NT_SOUND) {
        // The factor scales the volume and the fraction is dropped: 75 at 0.5 gives 37.
        if (m_pSoundServer)
            m_pSoundServer->PlayByID(ResourceID(id), flags, owner, int(float(volume) * factor));
    } else if (group->m_nType == NT_MUSIC) {
        if (m_pMusicServer) {
            m_pMusicServer->PlayByID(ResourceID(id));
            // Music takes the volume unscaled; bit 0 of the flags selects a repeat of -1 instead
            // of 0.
            m_pMusicServer->SetRepeat((flags & 0x01) ? -1 : 0, volume, 0);
        }
    }
}

bool CRV_SoundStateTable::PlayStateSounds(ResourceID object, ResourceID state,
                                          const CRV_SoundOwner* owner, float factor, int) {
    const int index = Find(object, state);
    if (index < 0)
        return false;
    const SoundStateRecord r = m_pRecords[size_t(index)];
    // Splits the packed flags again: 0x00020001 gives 1 for the first sound and 2 for the second.
    // The result is true once a record is found, even if neither slot plays.
    PlayOne(r.m_nSound1, r.m_nFlags & 0xFFFFu, r.m_nVolume1, owner, factor);
    PlayOne(r.m_nSound2, r.m_nFlags >> 16, r.m_nVolume2, owner, factor);
    return true;
}

void CRV_SoundStateTable::StopStateSounds(ResourceID object, ResourceID state) {
    const int index = Find(object, state);
    if (index < 0 || !m_pSoundServer)
        return;
    const SoundStateRecord& r = m_pRecords[size_t(index)];
    if (r.m_nSound1 != -1)
        m_pSoundServer->StopID(ResourceID(r.m_nSound1), 0.f);
    if (r.m_nSound2 != -1)
        m_pSoundServer->StopID(ResourceID(r.m_nSound2), 0.f);
}

void CRV_SoundStateTable::StopAllSounds() {
    // Each server is checked on its own, so one is still stopped when the other is null.
    if (m_pSoundServer)
        m_pSoundServer->StopAll();
    if (m_pMusicServer)
        m_pMusicServer->Stop(0);
}
