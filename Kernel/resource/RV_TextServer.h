#pragma once
// Texts in the player's language. A text resource (".msg", little-endian) is: uint16 n, n uint16
// language IDs, n uint16 byte lengths, then the n Windows-1251 texts back to back without
// terminators. The last text of the current language wins; with none, the first. Texts are cached
// by the resource's flat index among NT_TEXT names.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"

class CRV_TextServer {
public:
    static constexpr int32_t kRussian = 1049;
    static constexpr int32_t kEnglish = 1033;

    CRV_TextServer(CRV_IOManager* ioManager, int32_t language);
    virtual ~CRV_TextServer() = default;
    CRV_TextServer(const CRV_TextServer&) = delete;
    CRV_TextServer& operator=(const CRV_TextServer&) = delete;

    // The cached text of the current language, loaded on first use; valid until the server is
    // reset, reloaded or destroyed. " " for none, an ID that is not a text, past the cache, when
    // the resource cannot be opened or is damaged (then not cached: the next call tries again).
    const char* GetText(ResourceID id);
    // The text, bypassing the cache; nothing when the resource cannot be opened or is damaged
    // (a damaged one is logged).
    std::optional<std::string> LoadText(ResourceID id) const;
    // Parses one text resource from the reader's position: nothing when it ends early; the empty
    // text for a resource with no languages.
    std::optional<std::string> ReadText(plat::ResourceReader& stream) const;

    void SetLanguage(int32_t language, bool reload);
    int32_t GetLanguage() const { return m_nLanguage; }
    // Loads every cached text again in the current language; empty slots stay empty.
    void ReloadAll();
    // Drops all cached texts and sizes the cache to the current count of NT_TEXT names.
    void Reset();

private:
    int32_t m_nCount = 0;
    std::vector<std::unique_ptr<std::string>> m_Cache;
    int32_t m_nLanguage;
    CRV_IOManager* m_pIOManager;
    CRV_NameServer* m_pNameServer;
};
