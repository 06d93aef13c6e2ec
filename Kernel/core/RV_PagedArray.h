#pragma once
// The engine's paged array: up to 256 pages of 256 entries that never move, so a slot handed out
// by GetAt stays valid while entries are added. It does not own what its entries point to.
#include <cstdint>
#include <type_traits>

#include "Kernel/core/RV_PtrArray.h"

template <typename T> class CRV_PagedArray {
    static_assert(std::is_trivially_copyable_v<T>, "entries are pointers or plain values");

public:
    static constexpr uint16_t kMaxCount = 65534;
    static constexpr int kPageSize = 256;
    static constexpr int kPageCount = 256;

    CRV_PagedArray() { m_apPages[0] = new T[kPageSize](); }
    virtual ~CRV_PagedArray() {
        for (T* page : m_apPages)
            delete[] page;
    }
    CRV_PagedArray(const CRV_PagedArray&) = delete;
    CRV_PagedArray& operator=(const CRV_PagedArray&) = delete;

    // Appends; false (and one WARNING line per array) when it already holds 65534 entries.
    bool Add(T entry) {
        if (m_nCount > kMaxCount - 1) {
            if (!m_bFullReported) {
                m_bFullReported = true;
                RV_LogContainerFull("CRV_PagedArray::Add");
            }
            return false;
        }
        const int page = m_nCount / kPageSize;
        const int pos = m_nCount % kPageSize;
        m_apPages[page][pos] = entry;
        ++m_nCount;
        // The next page is made one entry early, so the page of the next entry always exists.
        if (pos == kPageSize - 2 && !m_apPages[page + 1])
            m_apPages[page + 1] = new T[kPageSize]();
        return true;
    }

    // The slot of an index below the count. Any other index (negative ones too) gets a zeroed
    // spare slot: zeroed every time, so a write through it cannot spoil a later look-up.
    T& GetAt(int index) {
        if (index < 0 || index >= m_nCount) {
            m_Sentinel = T{};
            return m_Sentinel;
        }
        return m_apPages[index / kPageSize][index % kPageSize];
    }
    // The entry of an index below the count, otherwise zero.
    T GetAt(int index) const {
        if (index < 0 || index >= m_nCount)
            return T{};
        return m_apPages[index / kPageSize][index % kPageSize];
    }

    // Drops the last entry (its slot keeps its value) and returns the new count; 0 when empty.
    int Pop() {
        if (m_nCount == 0)
            return 0;
        return --m_nCount;
    }

    int GetCount() const { return m_nCount; }

private:
    uint16_t m_nCount = 0;
    T* m_apPages[kPageCount] = {};
    T m_Sentinel{};
    bool m_bFullReported = false;
};
