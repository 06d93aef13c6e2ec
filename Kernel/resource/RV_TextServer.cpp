/*
 * Turns a text ID into a string in the current language. GetText checks the ID against the name
 * table, maps it to a flat cache slot and, when that slot is empty, calls LoadText, which opens
 * the resource and lets ReadText pick one language's bytes. Each filled slot owns its string, and
 * the pointers handed out point into it. Reset must run again after the name table changes, since
 * the slot count is taken there.
 */
#include "Kernel/resource/RV_TextServer.h"

#include "Kernel/core/RV_Log.h"
#include "platform/base/ByteReader.h"

namespace {

const char* const kBlank = " ";

bool ReadU16(plat::ResourceReader& stream, uint16_t& value) {
    uint8_t b[2];
    if (stream.Read(b, 2) != 2)
        return false;
    value = plat::ByteReader(b, sizeof b).U16();
    return true;
}

} // namespace

CRV_TextServer::CRV_TextServer(CRV_IOManager* ioManager, int32_t language)
    : m_nLanguage(language), m_pIOManager(ioManager),
      m_pNameServer(ioManager ? ioManager->GetNameServer() : nullptr) {
    Reset();
}

std::optional<std::string> CRV_TextServer::ReadText(plat::ResourceReader& stream) const {
    uint16_t count = 0;
    if (!ReadU16(stream, count))
        return std::nullopt;
    std::vector<uint16_t> languages(count), lengths(count);
    for (uint16_t& l : languages)
        if (!ReadU16(stream, l))
            return std::nullopt;
    for (uint16_t& l : lengths)
        if (!ReadU16(stream, l))
            return std::nullopt;
    if (count == 0)
        return std::string();
    // The lengths lead to the chosen text: with languages 1033, 1049 and lengths 5, 7, language
    // 1049 sets chosen to 1, skips 5 bytes and reads 7.
    size_t chosen = 0;
    for (size_t i = 0; i < count; ++i)
        if (languages[i] == m_nLanguage)
            chosen = i;
    uint64_t skip = 0;
    for (size_t i = 0; i < chosen; ++i)
        skip += lengths[i];
    if (!stream.Skip(skip))
        return std::nullopt;
    std::string text(lengths[chosen], '\0');
    if (stream.Read(text.data(), text.size()) != text.size())
        return std::nullopt;
    return text;
}

std::optional<std::string> CRV_TextServer::LoadText(ResourceID id) const {
    plat::ResourceReader stream = m_pIOManager->OpenRead(id);
    if (!stream)
        return std::nullopt;
    auto text = ReadText(stream);
    if (!text) {
        const char* name = m_pNameServer ? m_pNameServer->GetName(id) : nullptr;
        RV_GetLog()
            .Write("ERROR: CRV_TextServer::LoadText(")
            .Write(name ? name : "None")
            .Write(") the text resource ends early\n");
    }
    return text;
}

const char* CRV_TextServer::GetText(ResourceID id) {
    if (id == RV_NONE_ID || !m_pNameServer)
        return kBlank;
    const CRV_NameGroup* group = m_pNameServer->GetGroup(GroupOfID(id));
    if (!group || group->m_nType != NT_TEXT || !group->GetEntry(EntryOfID(id)))
        return kBlank;
    const int32_t flat = m_pNameServer->GetFlatIndex(id);
    if (flat < 0 || flat >= m_nCount)
        return kBlank;
    if (!m_Cache[flat]) {
        auto text = LoadText(id);
        if (!text)
            return kBlank;
        m_Cache[flat] = std::make_unique<std::string>(std::move(*text));
    }
    return m_Cache[flat]->c_str();
}

// Without reload, texts already cached stay in the old language while those loaded later come in
// the new one.
void CRV_TextServer::SetLanguage(int32_t language, bool reload) {
    m_nLanguage = language;
    if (reload)
        ReloadAll();
}

void CRV_TextServer::ReloadAll() {
    for (int32_t flat = 0; flat < m_nCount; ++flat) {
        if (!m_Cache[flat])
            continue;
        // Emptied before loading, so a failed load leaves the slot for GetText to try again
        // instead of keeping an old-language text.
        m_Cache[flat].reset();
        auto text = LoadText(m_pNameServer->GetIDByFlatIndex(flat, NT_TEXT));
        if (text)
            m_Cache[flat] = std::make_unique<std::string>(std::move(*text));
    }
}

void CRV_TextServer::Reset() {
    m_Cache.clear();
    m_nCount = m_pNameServer ? m_pNameServer->CountByType(NT_TEXT) : 0;
    m_Cache.resize(static_cast<size_t>(m_nCount));
}
