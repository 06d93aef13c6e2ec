/*
 * Maps variable IDs to the addresses of live values, tagged with their kind. The setters overwrite
 * a slot through Slot, and the typed getters go through Expect, which checks the kind before a
 * stored void pointer is cast back. The table owns none of the values, so whatever is bound must
 * outlive its use. Slots are created only in the constructor, so a pointer from Find stays valid
 * as long as the table, though its contents change with each rebinding.
 */
#include "Kernel/scene/RV_VariableTable.h"

#include <bit>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_TextFormat.h"

namespace {

const char* KindName(RV_VariableKind k) {
    switch (k) {
    case RV_VariableKind::Byte:
        return "byte";
    case RV_VariableKind::Int32:
        return "int32";
    case RV_VariableKind::String:
        return "string";
    case RV_VariableKind::Text:
        return "text";
    case RV_VariableKind::StringList:
        return "string list";
    default:
        return "nothing";
    }
}

} // namespace

CRV_VariableTable::CRV_VariableTable(const CRV_NameServer* names) : m_pNameServer(names) {
    const int32_t count = names ? names->CountByType(NT_VARIABLE) : 0;
    m_Slots.resize(size_t(count > 0 ? count : 0));
}

const RV_Variable* CRV_VariableTable::Find(ResourceID id) const {
    if (id == RV_NONE_ID || !m_pNameServer)
        return nullptr;
    // The type check keeps an ID of another group from reaching a variable's slot through an index
    // that happens to fit.
    const CRV_NameGroup* group = m_pNameServer->GetGroup(GroupOfID(id));
    if (!group || group->m_nType != NT_VARIABLE)
        return nullptr;
    const int32_t flat = m_pNameServer->GetFlatIndex(id);
    if (flat < 0 || size_t(flat) >= m_Slots.size())
        return nullptr;
    return &m_Slots[size_t(flat)];
}

RV_Variable* CRV_VariableTable::Slot(ResourceID id) {
    // The cast is sound because this method is not const, so the slot it reaches belongs to a
    // modifiable table.
    return const_cast<RV_Variable*>(Find(id));
}

// Unlike the setters, this accepts an empty binding, which is how a variable returns to having no
// value. Find hands out the live slot, so a caller must copy it before rebinding, as
// CRV_TriggerServer::Publish does.
bool CRV_VariableTable::Restore(ResourceID id, const RV_Variable& binding) {
    RV_Variable* s = Slot(id);
    if (!s)
        return false;
    *s = binding;
    return true;
}

bool CRV_VariableTable::SetByte(ResourceID id, uint8_t* value) {
    RV_Variable* s = Slot(id);
    if (!s || !value)
        return false;
    *s = {RV_VariableKind::Byte, value, 1};
    return true;
}

bool CRV_VariableTable::SetInt(ResourceID id, int32_t* value) {
    RV_Variable* s = Slot(id);
    if (!s || !value)
        return false;
    *s = {RV_VariableKind::Int32, value, 4};
    return true;
}

// The capacity is stored with the address because GetString passes it on to whoever writes; for a
// char[16] buffer it is 16, terminator included.
bool CRV_VariableTable::SetString(ResourceID id, char* text, uint32_t capacity) {
    RV_Variable* s = Slot(id);
    if (!s || !text || capacity == 0)
        return false;
    *s = {RV_VariableKind::String, text, capacity};
    return true;
}

// The const is cast away only to fit the void pointer. The Text kind protects the value: GetString
// refuses it, and GetText returns it as const again.
bool CRV_VariableTable::SetText(ResourceID id, const char* text) {
    RV_Variable* s = Slot(id);
    if (!s || !text)
        return false;
    *s = {RV_VariableKind::Text, const_cast<char*>(text), 0};
    return true;
}

bool CRV_VariableTable::SetStringList(ResourceID id, CRV_PtrArray<char*>* list) {
    RV_Variable* s = Slot(id);
    if (!s || !list)
        return false;
    *s = {RV_VariableKind::StringList, list, 0};
    return true;
}

// Accepts either of two kinds; a getter with a single kind passes it twice. The message names only
// `a` as the expected kind, so GetFlag on a String variable logs "holds a string, not a byte".
const RV_Variable* CRV_VariableTable::Expect(ResourceID id, RV_VariableKind a, RV_VariableKind b,
                                             const char* who) const {
    if (id == RV_NONE_ID)
        return nullptr;
    const RV_Variable* v = Find(id);
    // Find has already failed for a missing name table, so the name look-up further down can use
    // m_pNameServer untested.
    if (!v) {
        RV_GetLog().Write(FormatString("WARNING: %s: %ld is not a named variable\n", who,
                                       IdArg(id)));
        return nullptr;
    }
    if (v->kind == RV_VariableKind::None)
        return nullptr; // a name the game gives no value: the control stays unbound
    if (v->kind != a && v->kind != b) {
        const char* name = m_pNameServer->GetName(id);
        RV_GetLog().Write(FormatString("WARNING: %s: the variable %s holds a %s, not a %s\n", who,
                                       name ? name : "?", KindName(v->kind), KindName(a)));
        return nullptr;
    }
    return v;
}

uint8_t* CRV_VariableTable::GetByte(ResourceID id, const char* who) const {
    const RV_Variable* v = Expect(id, RV_VariableKind::Byte, RV_VariableKind::Byte, who);
    return v ? static_cast<uint8_t*>(v->pAddress) : nullptr;
}

const uint8_t* CRV_VariableTable::GetFlag(ResourceID id, const char* who) const {
    const RV_Variable* v = Expect(id, RV_VariableKind::Byte, RV_VariableKind::Int32, who);
    if (!v)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(v->pAddress);
    // The low byte of an int32 comes last on a big-endian machine: 60 is stored as 00 00 00 3C, so
    // the address moves on by 3. On a little-endian one it is already first. Either way only that
    // byte counts, so 256 reads as 0.
    if (v->kind == RV_VariableKind::Int32 && std::endian::native == std::endian::big)
        return bytes + sizeof(int32_t) - 1;
    return bytes;
}

int32_t* CRV_VariableTable::GetInt(ResourceID id, const char* who) const {
    const RV_Variable* v = Expect(id, RV_VariableKind::Int32, RV_VariableKind::Int32, who);
    return v ? static_cast<int32_t*>(v->pAddress) : nullptr;
}

char* CRV_VariableTable::GetString(ResourceID id, uint32_t& capacity, const char* who) const {
    const RV_Variable* v = Expect(id, RV_VariableKind::String, RV_VariableKind::String, who);
    // Set on failure too, so the caller gets 0 and not a leftover value.
    capacity = v ? v->nCapacity : 0;
    return v ? static_cast<char*>(v->pAddress) : nullptr;
}

const char* CRV_VariableTable::GetText(ResourceID id, const char* who) const {
    // Reading suits both kinds, so a writable String is accepted beside a Text.
    const RV_Variable* v = Expect(id, RV_VariableKind::Text, RV_VariableKind::String, who);
    return v ? static_cast<const char*>(v->pAddress) : nullptr;
}

CRV_PtrArray<char*>* CRV_VariableTable::GetStringList(ResourceID id, const char* who) const {
    const RV_Variable* v =
        Expect(id, RV_VariableKind::StringList, RV_VariableKind::StringList, who);
    return v ? static_cast<CRV_PtrArray<char*>*>(v->pAddress) : nullptr;
}
