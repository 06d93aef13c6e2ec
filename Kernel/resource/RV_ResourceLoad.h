#pragma once
// Loading one resource of a kind a server caches by flat index: the sequence every resource server
// runs — the ID's type and cache slot, opening through the IO manager, refusing an empty resource,
// reading it, parsing it. The steps are separate functions so that a server whose read differs
// (a fixed-size record, a record read field by field through the binary server) still runs the
// same checks; RV_LoadResource runs them all for a kind parsed from its whole bytes.
//
// Every text (log line, fatal error) is the calling server's own, given in its RV_ResourceKind;
// the helper adds nothing. Fatal errors are thrown with RV_THROW_FATAL (show box, no exit).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Kernel/resource/RV_BinaryServer.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"
#include "platform/base/Files.h"

// A kind that takes IDs of any name-group type (only the cache slot is checked).
constexpr int32_t RV_ANY_TYPE = -1;

// What a server says about its kind of resource.
struct RV_ResourceKind {
    // The name-group type an ID must have, or RV_ANY_TYPE.
    int32_t nType;
    // Written to the log for an ID that has no slot (another type, not in the table, a flat index
    // past the cache); when bLogID, the ID in hex and a line end follow it.
    const char* szWrongID;
    bool bLogID;
    // The fatal text when the resource cannot be opened; a "%s" in it is the resource's name
    // (szNoName when the table has none).
    const char* szOpenError;
    const char* szNoName;
    // Names the ID in the empty-resource error "File Size is Zero <szEmptyID>=<id>\n".
    const char* szEmptyID;
};

// Step 1 — the cache slot: the flat index of `id` when its group has the kind's type and the index
// is below `slotCount`; otherwise -1, after logging the kind's complaint. The caller answers
// RV_NONE_ID and a missing name table itself (servers differ in whether they log those).
int32_t RV_ResourceSlot(const CRV_NameServer& names, ResourceID id, const RV_ResourceKind& kind,
                        size_t slotCount);

// Step 2 — open through the IO manager: the reader of the resource's bytes. Throws the kind's open
// error when it cannot be opened, then "File Size is Zero …" when it is empty.
plat::ResourceReader RV_OpenResource(const CRV_IOManager& io, ResourceID id,
                                     const RV_ResourceKind& kind);

// Step 2, for records read field by field: begins the binary server's read of `id` with the same
// two errors; on an empty resource the read is ended before the throw. The read lasts as long as
// the reader returned (also when the caller's parse throws).
[[nodiscard]] CRV_BinaryServer::Reader RV_BeginResourceRead(CRV_BinaryServer& bin,
                                                            const CRV_IOManager& io, ResourceID id,
                                                            const RV_ResourceKind& kind);

// Step 3 — exactly `count` bytes from the reader's position; a shorter resource is the read error
// (g_aStreamErrors[0] naming the resource).
std::string RV_ReadResource(plat::ResourceReader& reader, const CRV_IOManager& io, ResourceID id,
                            const RV_ResourceKind& kind, size_t count);

// The resource's name for a message, or the kind's szNoName.
const char* RV_ResourceName(const CRV_IOManager& io, ResourceID id, const RV_ResourceKind& kind);

// All steps for a kind cached as one object per slot and parsed from its whole bytes by
// `bool T::Load(std::span<const uint8_t>)` (false: damaged, the object unchanged). Null for
// RV_NONE_ID, without a name table, or for an ID without a slot (logged); otherwise the slot's
// object, read again into the one already there, or a fresh one kept only when it parsed. A failed
// parse throws `parseError`.
template <class T>
T* RV_LoadResource(const CRV_IOManager& io, const CRV_NameServer* names, ResourceID id,
                   const RV_ResourceKind& kind, std::vector<std::unique_ptr<T>>& slots,
                   const char* parseError);

// ---- implementation ----

[[noreturn]] void RV_ThrowResourceError(const char* text);

template <class T>
T* RV_LoadResource(const CRV_IOManager& io, const CRV_NameServer* names, ResourceID id,
                   const RV_ResourceKind& kind, std::vector<std::unique_ptr<T>>& slots,
                   const char* parseError) {
    if (id == RV_NONE_ID || !names)
        return nullptr;
    const int32_t index = RV_ResourceSlot(*names, id, kind, slots.size());
    if (index < 0)
        return nullptr;
    plat::ResourceReader reader = RV_OpenResource(io, id, kind);
    const std::string bytes = reader.ReadAll();
    std::unique_ptr<T>& slot = slots[size_t(index)];
    std::unique_ptr<T> fresh = slot ? nullptr : std::make_unique<T>();
    T* object = slot ? slot.get() : fresh.get();
    if (!object->Load(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
        RV_ThrowResourceError(parseError);
    if (fresh)
        slot = std::move(fresh);
    return object;
}
