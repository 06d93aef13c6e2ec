/*
 * Reads and writes orders, each a list of points stored as a tag, a 16-bit count and two floats
 * per point. The server passes its slots, one per order ID in the name table, to the shared
 * resource loader, which fills them on request.
 */
#include "Kernel/scene/RV_OrderServer.h"

#include <algorithm>
#include <cstring>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "platform/base/ByteReader.h"

namespace {

const RV_ResourceKind kOrderKind{
    .nType = NT_ORDER,
    .szWrongID = "ERROR: not an order ID ",
    .bLogID = true,
    .szOpenError = "Попытка чтения из неоткрытого для чтения файла",
    .szNoName = "",
    .szEmptyID = "OrderID",
};

} // namespace

bool CRV_OrderList::Load(std::span<const uint8_t> bytes) {
    // Four bytes of tag plus two of count.
    constexpr size_t kHeader = 6;
    plat::ByteReader in(bytes);
    if (bytes.size() < kHeader || !in.Tag("ORDR"))
        return false;
    const uint16_t n = in.U16();
    // Checked before the vector is allocated and read; bytes beyond the last point are ignored.
    if (in.Remaining() < size_t(n) * sizeof(OrderPoint))
        return false;
    std::vector<OrderPoint> points(n);
    for (OrderPoint& p : points) {
        p.x = in.F32();
        p.y = in.F32();
    }
    // Swapped in last, so a rejected input leaves the earlier points unchanged.
    m_Points.swap(points);
    return true;
}

std::string CRV_OrderList::Write() const {
    // The count field holds at most 65535.
    if (m_Points.size() > 0xFFFF)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], "order"), nullptr, true, false);
    plat::ByteWriter w;
    w.Bytes("ORDR").U16(static_cast<uint16_t>(m_Points.size()));
    for (const OrderPoint& p : m_Points)
        w.F32(p.x).F32(p.y);
    return w.Take();
}

CRV_OrderServer::CRV_OrderServer(CRV_IOManager* ioManager, CRV_NameServer* names)
    : m_pIOManager(ioManager), m_pNameServer(names) {
    // A missing name table gives no slots.
    m_ppOrders.resize(size_t(std::max(names ? names->CountByType(NT_ORDER) : 0, 0)));
}

CRV_OrderList* CRV_OrderServer::GetOrder(ResourceID id) {
    // Without a name table no ID can be placed.
    return RV_LoadResource(*m_pIOManager, m_pNameServer, id, kOrderKind, m_ppOrders,
                           "Ошибка чтения файла");
}
