#pragma once
// One settings key, as the game knew the registry: string values and binary values of 1, 2 and 4
// bytes (little-endian). Every object is a view of the one process-wide plat::SettingsStore, so
// several objects on the same key see each other's values. No operation throws or logs; a false
// result lets the caller use its default.
#include <cstdint>
#include <string>

// The predefined root keys (only the current user's is used).
using RV_HKEY = uintptr_t;
constexpr RV_HKEY RV_HKEY_CURRENT_USER = 0x80000001u;

class CRV_Registry {
public:
    static constexpr size_t kStringBufferSize = 2048;

    CRV_Registry(RV_HKEY root, const char* path);
    virtual ~CRV_Registry();
    CRV_Registry(const CRV_Registry&) = delete;
    CRV_Registry& operator=(const CRV_Registry&) = delete;

    // Creates the key or opens the existing one.
    bool Open();
    // False when the key is not open.
    bool Close();
    bool Flush();

    // Writes return false before Open and when the settings file cannot be saved.
    bool WriteString(const char* name, const char* text); // the text and its zero
    bool WriteByte(const char* name, uint8_t value);
    bool WriteWord(const char* name, uint16_t value);
    bool WriteDword(const char* name, uint32_t value);

    // A stored value longer than the read's size fails; a shorter one fills only its own bytes of
    // the variable. The stored kind is not checked.
    // ReadString: a value of more than 2048 bytes fails; the text ends at the first zero, and a
    // value without one is cut to 2047 bytes.
    bool ReadString(const char* name, std::string& text) const;
    bool ReadByte(const char* name, uint8_t& value) const;
    bool ReadWord(const char* name, uint16_t& value) const;
    bool ReadDword(const char* name, uint32_t& value) const;
    bool ReadDword(const char* name, int32_t& value) const;

    // Deletes the key named by the path (open or not).
    bool DeleteKey();

    bool IsOpen() const { return m_bOpen; }
    const std::string& GetPath() const { return m_szPath; }

private:
    bool WriteBinary(const char* name, const void* bytes, size_t size);
    bool ReadBinary(const char* name, void* value, size_t size) const;

    RV_HKEY m_hRoot;
    bool m_bOpen = false;
    std::string m_szPath;
};
