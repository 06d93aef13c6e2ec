#include "Kernel/scene/RV_OrderServer.h"

#include <algorithm>
#include <cstring>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_MemoryWriter.h"

bool CRV_OrderList::Load(std::span<const uint8_t> bytes) {
    constexpr size_t kHeader = 6;
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), "ORDR", 4) != 0)
        return false;
    uint16_t n = 0;
    std::memcpy(&n, bytes.data() + 4, 2);
    if (bytes.size() < kHeader + size_t(n) * sizeof(OrderPoint))
        return false;
    std::vector<OrderPoint> points(n);
    if (n)
        std::memcpy(points.data(), bytes.data() + kHeader, size_t(n) * sizeof(OrderPoint));
    m_Points.swap(points);
    return true;
}

std::string CRV_OrderList::Write() const {
    if (m_Points.size() > 0xFFFF)
        RV_THROW_FATAL(FormatString(g_aStreamErrors[1], "order"), nullptr, true, false);
    CRV_MemoryWriter w;
    w.Write32(static_cast<const void*>("ORDR"));
    const uint16_t n = static_cast<uint16_t>(m_Points.size());
    w.Write16(n);
    for (const OrderPoint& p : m_Points) {
        w.Write32(p.x);
        w.Write32(p.y);
    }
    return w.Take();
}

CRV_OrderServer::CRV_OrderServer(CRV_IOManager* ioManager, CRV_NameServer* names)
    : m_pIOManager(ioManager), m_pNameServer(names) {
    m_ppOrders.resize(size_t(std::max(names ? names->CountByType(NT_ORDER) : 0, 0)));
}

CRV_OrderList* CRV_OrderServer::GetOrder(ResourceID id) {
    // Without a name table no ID can be placed.
    if (id == RV_NONE_ID || !m_pNameServer)
        return nullptr;
    const CRV_NameGroup* group = m_pNameServer->GetGroup(GroupOfID(id));
    const int32_t index = m_pNameServer->GetFlatIndex(id);
    if (!group || group->m_nType != NT_ORDER || index < 0 || size_t(index) >= m_ppOrders.size()) {
        if (g_pLog)
            g_pLog->Write("ERROR: not an order ID ").WriteHex(int32_t(id)).Write("\n");
        return nullptr;
    }
    plat::ResourceReader reader = m_pIOManager->OpenRead(id);
    if (!reader)
        RV_THROW_FATAL("Попытка чтения из неоткрытого для чтения файла", nullptr, true, false);
    if (m_pIOManager->GetFileSize(id) == 0)
        RV_THROW_FATAL(FormatString("File Size is Zero OrderID=%d\n", int(id)), nullptr, true,
                       false);
    const std::string bytes = reader.ReadAll();
    auto& slot = m_ppOrders[size_t(index)];
    std::unique_ptr<CRV_OrderList> fresh = slot ? nullptr : std::make_unique<CRV_OrderList>();
    CRV_OrderList* list = slot ? slot.get() : fresh.get();
    if (!list->Load(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())))
        RV_THROW_FATAL("Ошибка чтения файла", nullptr, true, false);
    if (fresh)
        slot = std::move(fresh);
    return list;
}
