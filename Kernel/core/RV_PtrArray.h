#pragma once
// The engine's growable array of pointers (or 32-bit values) with a 16-bit count. It does not own
// what its entries point to: the owner frees those before it destroys the array.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Kernel/core/RV_Log.h"

// Logs the one WARNING line of a container that has reached its entry limit.
inline void RV_LogContainerFull(const char* where) {
    RV_GetLog()
        .Write("WARNING: ")
        .Write(where)
        .Write(": the array holds 65534 entries; further entries are dropped\n");
}

template <typename T> class CRV_PtrArray {
    static_assert(std::is_trivially_copyable_v<T>, "entries are pointers or plain values");

public:
    static constexpr uint16_t kMaxCount = 65534;

    // 16 * initialBlocks slots (capacity one less), growing by 16 * stepBlocks slots. Block
    // counts are kept within 1..4096 so that the capacity fits 16 bits.
    explicit CRV_PtrArray(uint16_t initialBlocks = 10, uint16_t stepBlocks = 1)
        : m_nCapacity(
              static_cast<uint16_t>(16u * std::clamp<uint32_t>(initialBlocks, 1, 4096) - 1)),
          m_nGrowStep(static_cast<uint16_t>(16u * std::clamp<uint32_t>(stepBlocks, 1, 4095))) {
        m_pItems = new T[static_cast<uint32_t>(m_nCapacity) + 1]();
    }
    virtual ~CRV_PtrArray() { delete[] m_pItems; }
    CRV_PtrArray(const CRV_PtrArray&) = delete;
    CRV_PtrArray& operator=(const CRV_PtrArray&) = delete;

    // Appends; false (and one WARNING line per array) when the array already holds 65534 entries.
    bool Add(T entry) {
        if (m_nCount > kMaxCount - 1) {
            if (!m_bFullReported) {
                m_bFullReported = true;
                RV_LogContainerFull("CRV_PtrArray::Add");
            }
            return false;
        }
        m_pItems[m_nCount] = entry;
        ++m_nCount;
        if (m_nCount > m_nCapacity) {
            // In 32 bits: some (initial, step) pairs overshoot 65535, which would wrap a uint16.
            const uint32_t grown =
                std::min<uint32_t>(static_cast<uint32_t>(m_nCapacity) + m_nGrowStep, 65535u);
            T* items = new T[grown + 1]();
            std::memcpy(static_cast<void*>(items), m_pItems, sizeof(T) * m_nCount);
            delete[] m_pItems;
            m_pItems = items;
            m_nCapacity = static_cast<uint16_t>(grown);
        }
        return true;
    }

    // Removes the entry at the index, later entries moving down (order kept). An index outside
    // 0..count-1 changes nothing.
    void RemoveAt(int index) {
        if (index < 0 || index >= m_nCount)
            return;
        std::memmove(static_cast<void*>(m_pItems + index), m_pItems + index + 1,
                     sizeof(T) * (m_nCount - index - 1));
        --m_nCount;
    }

    // Replaces the first entry equal to the value with the last entry (order not kept). Returns
    // the index where it was found, or the count when it is absent.
    int RemoveValue(T entry) {
        for (int i = 0; i < m_nCount; ++i) {
            if (m_pItems[i] == entry) {
                m_pItems[i] = m_pItems[m_nCount - 1];
                --m_nCount;
                return i;
            }
        }
        return m_nCount;
    }

    // The slot of an index below the count. The reference is invalidated by growth.
    T& GetAt(int index) {
        assert(index >= 0 && index < m_nCount);
        return m_pItems[index];
    }
    const T& GetAt(int index) const {
        assert(index >= 0 && index < m_nCount);
        return m_pItems[index];
    }

    int GetCount() const { return m_nCount; }
    int GetCapacity() const { return m_nCapacity; }
    int GetGrowStep() const { return m_nGrowStep; }
    // For iteration by the owner; valid until the next Add.
    T* GetItems() { return m_pItems; }
    const T* GetItems() const { return m_pItems; }
    T* begin() { return m_pItems; }
    T* end() { return m_pItems + m_nCount; }
    const T* begin() const { return m_pItems; }
    const T* end() const { return m_pItems + m_nCount; }

private:
    T* m_pItems = nullptr;    // capacity + 1 slots
    uint16_t m_nCount = 0;    // 0..65534
    uint16_t m_nCapacity = 0; // slots - 1
    uint16_t m_nGrowStep = 0; // a multiple of 16
    bool m_bFullReported = false;
};
