/*
 * Opens and reads resources for their loaders, turning failures into fatal errors worded by the
 * resource's kind. Both ways of opening, through the IO manager or the binary server, test the
 * reader and then refuse an empty resource; RV_ReadResource then demands an exact number of bytes.
 * RV_ResourceSlot differs in that it logs a wrong ID and returns -1 instead of throwing.
 */
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/resource/RV_ResourceLoad.h"

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/resource/RV_BinaryServer.h"

namespace {

// The kind's open error with the resource's name in place of its "%s".
std::string OpenError(const CRV_IOManager& io, ResourceID id, const RV_ResourceKind& kind) {
    std::string text = kind.szOpenError;
    const size_t at = text.find("%s");
    // Only the first "%s" is replaced; a text without one is used as it stands.
    if (at != std::string::npos)
        text.replace(at, 2, RV_ResourceName(io, id, kind));
    return text;
}

void ThrowIfEmpty(const CRV_IOManager& io, ResourceID id, const RV_ResourceKind& kind) {
    if (io.GetFileSize(id) == 0)
        RV_THROW_FATAL(FormatString("File Size is Zero %s=%ld\n", kind.szEmptyID, IdArg(id)),
                       nullptr, true, false);
}

} // namespace

void RV_ThrowResourceError(const char* text) {
    RV_THROW_FATAL(std::string(text), nullptr, true, false);
}

// The text belongs to the name table or to the kind, so it must not outlive them.
const char* RV_ResourceName(const CRV_IOManager& io, ResourceID id, const RV_ResourceKind& kind) {
    const CRV_NameServer* names = io.GetNameServer();
    const char* name = names ? names->GetName(id) : nullptr;
    return name ? name : kind.szNoName;
}

// The slot is the flat index among groups of the ID's type, so valid slots run from 0 to slotCount
// - 1.
int32_t RV_ResourceSlot(const CRV_NameServer& names, ResourceID id, const RV_ResourceKind& kind,
                        size_t slotCount) {
    const CRV_NameGroup* group = names.GetGroup(GroupOfID(id));
    const int32_t index = names.GetFlatIndex(id);
    const bool typeOk = kind.nType == RV_ANY_TYPE || (group && group->m_nType == kind.nType);
    if (typeOk && index >= 0 && size_t(index) < slotCount)
        return index;
    CRV_Log& log = RV_GetLog();
    log.Write(kind.szWrongID);
    if (kind.bLogID)
        log.WriteHex(int32_t(id)).Write("\n");
    return -1;
}

plat::ResourceReader RV_OpenResource(const CRV_IOManager& io, ResourceID id,
                                     const RV_ResourceKind& kind) {
    plat::ResourceReader reader = io.OpenRead(id);
    if (!reader)
        RV_THROW_FATAL(OpenError(io, id, kind), nullptr, true, false);
    // Comes after the reader test because GetFileSize also gives 0 for an unknown ID, which would
    // then be reported as an empty file.
    ThrowIfEmpty(io, id, kind);
    return reader;
}

CRV_BinaryServer::Reader RV_BeginResourceRead(CRV_BinaryServer& bin, const CRV_IOManager& io,
                                              ResourceID id, const RV_ResourceKind& kind) {
    CRV_BinaryServer::Reader read = bin.BeginRead(id);
    if (!read)
        RV_THROW_FATAL(OpenError(io, id, kind), nullptr, true, false);
    ThrowIfEmpty(io, id, kind);
    return read;
}

std::string RV_ReadResource(plat::ResourceReader& reader, const CRV_IOManager& io, ResourceID id,
                            const RV_ResourceKind& kind, size_t count) {
    std::string bytes(count, '\0');
    // The reader stops at the resource's end, so a resource shorter than `count` ends up here as a
    // read error.
    if (reader.Read(bytes.data(), count) != count)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[0], RV_ResourceName(io, id, kind)), nullptr,
                       true, false);
    return bytes;
}
