#pragma once
// The named variables: one slot per name of the variable group, by the name's flat index, each
// holding the address of a live game value with its kind (and, for writable texts, its capacity),
// so that form controls show and change game values by name. The frame fills the table at
// start-up; controls bind to it once, and a control binds only a variable of the kind it expects.
#include <cstdint>
#include <vector>

#include "Kernel/core/RV_PtrArray.h"
#include "Kernel/resource/RV_NameServer.h"

enum class RV_VariableKind : uint8_t {
    None,       // no value bound to the name
    Byte,       // uint8_t
    Int32,      // int32_t
    String,     // writable zero-terminated text of a known capacity
    Text,       // read-only zero-terminated text
    StringList, // CRV_PtrArray of zero-terminated texts
};

struct RV_Variable {
    RV_VariableKind kind = RV_VariableKind::None;
    void* pAddress = nullptr;
    uint32_t nCapacity = 0; // bytes of a String, its terminator included
};

class CRV_VariableTable {
public:
    // One empty slot per name of the variable group in the table (none without a table).
    explicit CRV_VariableTable(const CRV_NameServer* names);

    // Each binds the name's slot; false (nothing bound) for an ID outside the variable group, a
    // null address or a String capacity of 0.
    bool SetByte(ResourceID id, uint8_t* value);
    bool SetInt(ResourceID id, int32_t* value);
    bool SetString(ResourceID id, char* text, uint32_t capacity);
    bool SetText(ResourceID id, const char* text);
    bool SetStringList(ResourceID id, CRV_PtrArray<char*>* list);
    // Puts a slot back to a binding taken from Find before it was rebound; false for an ID
    // without a slot.
    bool Restore(ResourceID id, const RV_Variable& binding);

    // The slot of an ID of the variable group; null for none, other groups and IDs past the table.
    const RV_Variable* Find(ResourceID id) const;

    // Look-ups for binding: null for none and for a name without a value. An ID of another group
    // or a value of another kind is a WARNING naming `who`, and null.
    uint8_t* GetByte(ResourceID id, const char* who) const;
    // The byte a control's enabled or visible flag reads through: a byte variable, or the low
    // byte of an int32 one, which is where a byte read at the number's address lands (so a hall
    // row's level, 1 to 60 once the row holds a player and 0 before, shows or hides the row).
    const uint8_t* GetFlag(ResourceID id, const char* who) const;
    int32_t* GetInt(ResourceID id, const char* who) const;
    // Writable texts only; `capacity` gets the bytes it holds.
    char* GetString(ResourceID id, uint32_t& capacity, const char* who) const;
    // Any text, writable or not.
    const char* GetText(ResourceID id, const char* who) const;
    CRV_PtrArray<char*>* GetStringList(ResourceID id, const char* who) const;

    size_t GetCount() const { return m_Slots.size(); }

private:
    RV_Variable* Slot(ResourceID id);
    const RV_Variable* Expect(ResourceID id, RV_VariableKind a, RV_VariableKind b,
                              const char* who) const;

    const CRV_NameServer* m_pNameServer; // not owned
    std::vector<RV_Variable> m_Slots;
};
