/*
 * Passes named values to and from the settings store under one path, with an open flag kept here
 * as the gate. Open must succeed before a read, write or flush reaches the store; DeleteKey skips
 * that test. Byte, word and dword calls hand their variable's address and width to WriteBinary or
 * ReadBinary, while strings take their own route because of the terminating zero. The store is
 * fetched anew on each call, so closing only clears the flag.
 */
#include "Kernel/core/RV_Registry.h"

#include "platform/settings/SettingsStore.h"

#include <cstring>

using Kind = plat::SettingsStore::Kind;

CRV_Registry::CRV_Registry(RV_HKEY root, const char* path)
    : m_hRoot(root), m_szPath(path ? path : "") {}

CRV_Registry::~CRV_Registry() {
    Close();
}

bool CRV_Registry::Open() {
    // The flag takes the newest result, so a failed second Open leaves the object closed.
    m_bOpen = plat::GetSettingsStore().CreateKey(m_szPath);
    return m_bOpen;
}

bool CRV_Registry::Close() {
    if (!m_bOpen)
        return false;
    m_bOpen = false;
    return true;
}

bool CRV_Registry::Flush() {
    return m_bOpen && plat::GetSettingsStore().Flush();
}

bool CRV_Registry::WriteString(const char* name, const char* text) {
    if (!m_bOpen || !name || !text)
        return false;
    // The length counts the zero: "ab" is stored as 3 bytes and an empty text as 1.
    return plat::GetSettingsStore().SetValue(m_szPath, name, Kind::String,
                                             std::string_view(text, std::strlen(text) + 1));
}

bool CRV_Registry::WriteBinary(const char* name, const void* bytes, size_t size) {
    if (!m_bOpen || !name)
        return false;
    return plat::GetSettingsStore().SetValue(
        m_szPath, name, Kind::Binary, std::string_view(static_cast<const char*>(bytes), size));
}

bool CRV_Registry::WriteByte(const char* name, uint8_t value) {
    return WriteBinary(name, &value, 1);
}

bool CRV_Registry::WriteWord(const char* name, uint16_t value) {
    return WriteBinary(name, &value, 2);
}

bool CRV_Registry::WriteDword(const char* name, uint32_t value) {
    return WriteBinary(name, &value, 4);
}

bool CRV_Registry::ReadBinary(const char* name, void* value, size_t size) const {
    if (!m_bOpen || !name)
        return false;
    const auto stored = plat::GetSettingsStore().GetValue(m_szPath, name);
    // The size test keeps the copy inside the caller's variable. Callers should preset that
    // variable: a stored single byte 5 read into a dword holding 0x100 gives 0x105.
    if (!stored || stored->bytes.size() > size)
        return false;
    std::memcpy(value, stored->bytes.data(), stored->bytes.size());
    return true;
}

bool CRV_Registry::ReadString(const char* name, std::string& text) const {
    if (!m_bOpen || !name)
        return false;
    const auto stored = plat::GetSettingsStore().GetValue(m_szPath, name);
    if (!stored || stored->bytes.size() > kStringBufferSize)
        return false;
    std::string bytes = stored->bytes;
    // The first zero ends the text, which also drops the one WriteString stored. Without a zero,
    // only a value of exactly 2048 bytes loses its last byte.
    const size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    else if (bytes.size() == kStringBufferSize)
        bytes.resize(kStringBufferSize - 1);
    text = std::move(bytes);
    return true;
}

bool CRV_Registry::ReadByte(const char* name, uint8_t& value) const {
    return ReadBinary(name, &value, 1);
}

bool CRV_Registry::ReadWord(const char* name, uint16_t& value) const {
    return ReadBinary(name, &value, 2);
}

bool CRV_Registry::ReadDword(const char* name, uint32_t& value) const {
    return ReadBinary(name, &value, 4);
}

bool CRV_Registry::ReadDword(const char* name, int32_t& value) const {
    return ReadBinary(name, &value, 4);
}

bool CRV_Registry::DeleteKey() {
    return plat::GetSettingsStore().DeleteKey(m_szPath);
}
