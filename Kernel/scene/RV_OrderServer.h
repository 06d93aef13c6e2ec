#pragma once
// Order lists: ordered points in the plane made with the level editor, and their server, which
// reads a list again on every request as the path server does. Nothing in the game asks for one.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"

class CRV_IOManager;

struct OrderPoint {
    float x = 0, y = 0;
};

class CRV_OrderList {
public:
    CRV_OrderList() = default;
    virtual ~CRV_OrderList() = default;
    CRV_OrderList(const CRV_OrderList&) = delete;
    CRV_OrderList& operator=(const CRV_OrderList&) = delete;

    // False (nothing changed) for a wrong magic or fewer bytes than the count needs.
    bool Load(std::span<const uint8_t> bytes);
    std::string Write() const;

    std::vector<OrderPoint>& Points() { return m_Points; }
    const std::vector<OrderPoint>& Points() const { return m_Points; }

private:
    std::vector<OrderPoint> m_Points;
};

class CRV_OrderServer {
public:
    CRV_OrderServer(CRV_IOManager* ioManager, CRV_NameServer* names);
    virtual ~CRV_OrderServer() = default;
    CRV_OrderServer(const CRV_OrderServer&) = delete;
    CRV_OrderServer& operator=(const CRV_OrderServer&) = delete;

    CRV_OrderList* GetOrder(ResourceID id);

private:
    CRV_IOManager* m_pIOManager;
    CRV_NameServer* m_pNameServer;
    std::vector<std::unique_ptr<CRV_OrderList>> m_ppOrders;
};
