#pragma once
// Fixtures for tests: write content as a pack or a loose tree into a fresh temporary folder and
// open it the way the game does, in a few lines:
//
//     content::Content c;
//     int texts = c.AddGroup("Texts", NT_TEXT, "\\Texts\\");
//     ResourceID hello = c.AddEntry(texts, "Hello.msg", content::BuildMsg({{1033, "Hello"}}));
//     auto fx = content::testing::MakePackFixture(c);
//     plat::ResourceReader r = fx->io->OpenRead(hello);
#include <memory>
#include <string>

#include "content/ContentBuilder.h"
#include "tests/support/TempDir.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_NameServer.h"

namespace content::testing {

// The shared temporary folder (tests/support/TempDir.h).
using TempFolder = ::TempDir;

struct Fixture {
    TempFolder folder;    // the program folder: RESOURCE/Resource.tdf, SRC_Resource/...
    std::string packPath; // empty without a pack
    CRV_NameServer names;
    std::shared_ptr<plat::ReadOnlyFile> pack; // null without a pack
    std::unique_ptr<CRV_IOManager> io;
};

// Writes the pack to RESOURCE/Resource.tdf and the loose entries beside it, then opens the pack
// as start-up does (throws ContentError when that fails) and makes the IO manager in pack mode.
std::unique_ptr<Fixture> MakePackFixture(const Content& content);
// Writes every entry to the loose tree, fills the name table in memory and makes the IO manager
// without a pack.
std::unique_ptr<Fixture> MakeLooseFixture(const Content& content);

// A pack held in memory and opened as start-up opens the one on disk, with no folder behind it
// (a loose entry cannot be read). Fuzz targets read outside bytes through it without touching
// the disk.
struct MemoryPack {
    std::shared_ptr<plat::ReadOnlyFile> pack;
    CRV_NameServer names;
    std::unique_ptr<CRV_IOManager> io;
};

// Null when the bytes do not open as a pack.
std::unique_ptr<MemoryPack> OpenMemoryPack(std::string bytes, std::string name = {});

} // namespace content::testing
