// Reading data blocks and values from a damaged resource: every outcome is a block inside the
// record or the fatal read error.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "content/ContentBuilder.h"
#include "tests/support/ContentFixture.h"
#include "Kernel/resource/RV_BinaryServer.h"
#include "Kernel/core/RV_Exeption.h"

// Packs the input as a record and draws 32-bit values from it, each value's low bit choosing
// whether a 16-bit read or a block read comes next. It stops after 64 rounds or at the fatal
// exception, which is an accepted outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    content::Content c;
    const int g = c.AddGroup("Records", 50, "\\Records\\");
    c.AddEntry(g, "a.rec", std::string(reinterpret_cast<const char*>(data), size));
    // A second entry, so that the pack also holds bytes that are not the record's.
    c.AddEntry(g, "after.rec", std::string(64, '\x55'));
    const auto mp = content::testing::OpenMemoryPack(content::BuildPack(c));
    if (!mp)
        __builtin_trap();
    CRV_IOManager& io = *mp->io;
    CRV_BinaryServer bin(&io);
    const CRV_BinaryServer::Reader read = bin.BeginRead(0);
    struct {
        int32_t size, type;
        uint8_t payload[40];
    } record;
    try {
        for (int i = 0; i < 64; ++i) {
            int32_t kind = 0;
            bin.Read32(kind);
            if (kind & 1) {
                uint16_t w;
                bin.Read16(w);
            } else {
                bin.ReadBlock(record);
                // The size counts its own 8-byte header, so with 40 bytes of payload it must lie
                // between 8 and 48.
                if (record.size < 8 || record.size > int32_t(sizeof record))
                    __builtin_trap();
            }
        }
    } catch (const CRV_FatalExeption&) {
    }
    return 0;
}
