/*
 * Replaces the program's global allocation operators so that freed blocks can be logged, and uses
 * the log to check that a resource hub deletes its servers in the order it made them. The test
 * notes the server addresses first, switches recording on just around the delete, then looks up
 * where each address stands in the log. Recording is global, so a block freed elsewhere in that
 * span lands in the log too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/resource/RV_ResourceServers.h"

// Every block freed while recording is on is noted in order, so that a test can see in which
// order an owner frees what it owns. Fixed storage: recording must not allocate.
namespace {
std::atomic<bool> g_recording{false};
constexpr size_t kMaxFreed = 1 << 16;
const void* g_freed[kMaxFreed];
std::atomic<size_t> g_freedCount{0};

void NoteFreed(const void* p) {
    if (p && g_recording.load(std::memory_order_relaxed)) {
        // The atomic increment hands each free its own slot, even with several threads. The
        // counter runs on past the end of the array, so a reader must cap it at kMaxFreed.
        const size_t at = g_freedCount.fetch_add(1, std::memory_order_relaxed);
        if (at < kMaxFreed)
            g_freed[at] = p;
    }
}
} // namespace

void* operator new(std::size_t size) {
    // malloc(0) may return null, which would look like a failed allocation, so a request for
    // nothing takes one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    NoteFreed(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    NoteFreed(p);
    std::free(p);
}
// The sized forms pass on to the unsized ones, which do the noting, so a block is logged once.
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    ::operator delete[](p);
}

TEST(ResourceServers, CreatesTheServersAndDeletesThemInCreationOrder) {
    CRV_NameServer names;
    names.AddGroup("Texts", "", "\\Texts\\")->m_nType = NT_TEXT;
    names.AddEntry("Hello.msg", 0, -1, 0);
    CRV_IOManager io(nullptr, &names, nullptr, ".");

    auto* hub = new CRV_ResourceServers(nullptr, &io, CRV_TextServer::kEnglish);
    EXPECT_EQ(hub->GetIOManager(), &io);
    EXPECT_EQ(hub->GetTextServer()->GetLanguage(), CRV_TextServer::kEnglish);
    EXPECT_EQ(hub->GetBinaryServer()->GetIOManager(), &io);
    // The order in which the servers are made, and must be deleted.
    const std::vector<const void*> servers = {
        hub->GetBinaryServer(), hub->GetGraphServer(),  hub->GetSoundCache(),
        hub->GetTextServer(),   hub->GetWeaponServer(), hub->GetPathServer(),
        hub->GetOrderServer(),  hub->GetMeshServer(),   hub->GetIDNameServer(),
    };
    for (const void* s : servers)
        ASSERT_NE(s, nullptr);

    g_freedCount = 0;
    g_recording = true;
    delete hub;
    g_recording = false;
    const size_t count = std::min(g_freedCount.load(), kMaxFreed);

    std::vector<size_t> order;
    for (const void* s : servers) {
        const auto at = std::find(g_freed, g_freed + count, s);
        ASSERT_NE(at, g_freed + count) << "a server was not freed";
        order.push_back(static_cast<size_t>(at - g_freed));
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // is_sorted accepts equal neighbours: positions 3, 7, 7 would pass the check above. With no
    // two equal, the positions rise strictly and the servers are separate blocks.
    EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
}
