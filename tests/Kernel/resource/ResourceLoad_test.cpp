// The resource-loading helper's branches that the servers' own tests do not reach: the log line
// for an ID without a slot, a kind of any type, the name in the open error, the short read, and
// the binary server's read ended before the empty-resource error.
#include <span>

#include <gtest/gtest.h>

#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/resource/RV_BinaryServer.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "tests/support/ResourceTestHelpers.h"

namespace {

const RV_ResourceKind kThing{
    .nType = NT_PATH,
    .szWrongID = "ERROR: not a thing ID ",
    .bLogID = true,
    .szOpenError = "cannot open [%s]",
    .szNoName = "?",
    .szEmptyID = "ThingID",
};
const RV_ResourceKind kAny{
    .nType = RV_ANY_TYPE,
    .szWrongID = "no slot\n",
    .bLogID = false,
    .szOpenError = "cannot open",
    .szNoName = "None",
    .szEmptyID = "AnyID",
};

// A kind parsed from its whole bytes: two bytes "OK".
struct Thing {
    std::string bytes;
    bool Load(std::span<const uint8_t> b) {
        if (b.size() != 2 || b[0] != 'O' || b[1] != 'K')
            return false;
        bytes.assign(b.begin(), b.end());
        return true;
    }
};

struct Things {
    content::Content c;
    int things = c.AddGroup("Things", NT_PATH, "\\Things\\");
    int others = c.AddGroup("Others", NT_ORDER, "\\Others\\");
    ResourceID good = c.AddEntry(things, "Good.thg", "OK");
    ResourceID bad = c.AddEntry(things, "Bad.thg", "NO");
    ResourceID empty = c.AddEntry(things, "Empty.thg", "");
    ResourceID other = c.AddEntry(others, "Other.ord", "OK");
    std::unique_ptr<content::testing::Fixture> fx;
    Things() { fx = content::testing::MakeLooseFixture(c); }
};

TEST(ResourceLoad, SlotChecksTheTypeAndTheCacheAndLogsTheKindsLine) {
    Things s;
    ScopedLog log;
    EXPECT_EQ(RV_ResourceSlot(s.fx->names, s.bad, kThing, 4), 1);
    EXPECT_EQ(RV_ResourceSlot(s.fx->names, s.other, kThing, 4), -1);
    EXPECT_EQ(log.Count(FormatString("ERROR: not a thing ID 0x%x\n", s.other)), 1);
    // Past the cache, or not in the table at all.
    EXPECT_EQ(RV_ResourceSlot(s.fx->names, s.bad, kThing, 1), -1);
    EXPECT_EQ(RV_ResourceSlot(s.fx->names, MakeResourceID(0, 99), kThing, 4), -1);
    EXPECT_EQ(log.Count("ERROR: not a thing ID "), 3);
    // Any type: only the slot counts; the line has no ID.
    EXPECT_EQ(RV_ResourceSlot(s.fx->names, s.other, kAny, 1), 0);
    EXPECT_EQ(RV_ResourceSlot(s.fx->names, s.other, kAny, 0), -1);
    EXPECT_EQ(RV_ResourceSlot(s.fx->names, RV_NONE_ID, kAny, 5), -1);
    EXPECT_EQ(log.Count("no slot\n"), 2);
}

TEST(ResourceLoad, OpenNamesTheResourceThenRefusesAnEmptyOne) {
    Things s;
    const CRV_IOManager& io = *s.fx->io;
    // The IO manager opens nothing for an ID past its group (a missing file is its own error).
    const ResourceID unknown = MakeResourceID(0, 99);
    EXPECT_EQ(FatalMessage([&] { RV_OpenResource(io, unknown, kThing); }), "cannot open [?]");
    EXPECT_EQ(FatalMessage([&] { RV_OpenResource(io, unknown, kAny); }), "cannot open");
    EXPECT_EQ(FatalMessage([&] { RV_OpenResource(io, s.empty, kThing); }),
              FormatString("File Size is Zero ThingID=%ld\n", IdArg(s.empty)));
    plat::ResourceReader reader = RV_OpenResource(io, s.good, kThing);
    EXPECT_EQ(RV_ReadResource(reader, io, s.good, kThing, 1), "O");
    // One byte is left: two are a short read naming the resource.
    EXPECT_EQ(FatalMessage([&] { RV_ReadResource(reader, io, s.good, kThing, 2); }),
              FormatString(g_aStreamErrors[0], "Good.thg"));
}

TEST(ResourceLoad, BinaryReadIsEndedBeforeTheEmptyError) {
    Things s;
    CRV_BinaryServer bin(s.fx->io.get());
    EXPECT_EQ(FatalMessage([&] {
                  (void)RV_BeginResourceRead(bin, *s.fx->io, MakeResourceID(0, 99), kThing);
              }),
              "cannot open [?]");
    EXPECT_EQ(FatalMessage([&] { (void)RV_BeginResourceRead(bin, *s.fx->io, s.empty, kThing); }),
              FormatString("File Size is Zero ThingID=%ld\n", IdArg(s.empty)));
    int32_t word = 0;
    EXPECT_NE(FatalMessage([&] { bin.Read32(&word); }), "<no throw>") << "the read was ended";
    const CRV_BinaryServer::Reader read = RV_BeginResourceRead(bin, *s.fx->io, s.good, kThing);
    uint16_t half = 0;
    bin.Read16(&half);
    EXPECT_EQ(half, 'O' | 'K' << 8);
}

TEST(ResourceLoad, LoadKeepsAFreshObjectOnlyWhenItParsed) {
    Things s;
    std::vector<std::unique_ptr<Thing>> slots(4);
    const CRV_IOManager& io = *s.fx->io;
    EXPECT_EQ(RV_LoadResource(io, &s.fx->names, RV_NONE_ID, kThing, slots, "damaged"), nullptr);
    EXPECT_EQ(RV_LoadResource(io, nullptr, s.good, kThing, slots, "damaged"), nullptr);
    EXPECT_EQ(
        FatalMessage([&] { RV_LoadResource(io, &s.fx->names, s.bad, kThing, slots, "damaged"); }),
        "damaged");
    EXPECT_EQ(slots[1], nullptr);
    Thing* t = RV_LoadResource(io, &s.fx->names, s.good, kThing, slots, "damaged");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(slots[0].get(), t);
    EXPECT_EQ(t->bytes, "OK");
    EXPECT_EQ(RV_LoadResource(io, &s.fx->names, s.good, kThing, slots, "damaged"), t);
}

} // namespace
