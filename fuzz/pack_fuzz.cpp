// Opening a pack: the header, the scrambled name table and the entries' ranges. An input with an
// odd first byte is the pack itself; otherwise the input holds the resource bytes and the plain
// name table, which is scrambled into place so that mutations reach the table's structure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"
#include "tests/support/ContentFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    std::string bytes;
    if (data[0] & 1) {
        bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        const size_t resources = std::min<size_t>(size - 1, data[0] * 2u);
        const uint8_t* plain = data + 1 + resources;
        const size_t plainSize =
            std::min<size_t>(size - 1 - resources, CRV_NameServer::kMaxBlockSize);
        const auto stored = CRV_NameServer::Scramble(std::span(plain, plainSize));
        const uint32_t tableOffset = uint32_t(8 + resources);
        bytes = "GRES";
        for (int i = 0; i < 4; ++i)
            bytes.push_back(char(tableOffset >> (8 * i)));
        bytes.append(reinterpret_cast<const char*>(data) + 1, resources);
        bytes.append(reinterpret_cast<const char*>(stored.data()), stored.size());
    }
    const auto mp = content::testing::OpenMemoryPack(std::move(bytes));
    if (!mp)
        return 0;
    CRV_NameServer& names = mp->names;
    char buf[64];
    for (int g = 0; g < names.GetGroupCount() && g < 8; ++g) {
        for (int e = 0; e < names.GetGroup(g)->GetEntryCount() && e < 8; ++e) {
            const ResourceID id = MakeResourceID(uint32_t(g), uint32_t(e));
            if (names.GetGroup(g)->GetEntry(e)->m_nOffset == -1)
                continue; // a loose file: not part of the pack
            plat::ResourceReader r = mp->io->OpenRead(id);
            while (r.Read(buf, sizeof buf) > 0) {
            }
        }
    }
    return 0;
}
