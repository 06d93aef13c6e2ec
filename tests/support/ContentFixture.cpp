/*
 * Builds the three ways a test can reach content: a pack on disk with loose files beside it, a
 * loose tree alone, and a pack in memory. Each fills the name table before making the IO manager
 * that uses it, from the opened pack or, for the loose tree, from the content itself.
 */
#include "tests/support/ContentFixture.h"

#include <utility>

namespace content::testing {

std::unique_ptr<Fixture> MakePackFixture(const Content& content) {
    auto fx = std::make_unique<Fixture>();
    fx->packPath =
        fx->folder.Path() + "/" + CRV_IOManager::kPackFolder + "/" + CRV_IOManager::kPackFileName;
    WritePack(content, fx->packPath);
    WriteLooseTree(content, fx->folder.Path(), LooseScope::LooseOnly);
    if (CRV_IOManager::OpenPack(fx->packPath, fx->names, fx->pack) != RV_PackOpenResult::Ok)
        throw ContentError("the written pack does not open");
    // The manager gets the address of `names`, which stays valid because the fixture lives on the
    // heap; `io` is declared after it and so destroyed first.
    fx->io = std::make_unique<CRV_IOManager>(fx->pack, &fx->names, nullptr, fx->folder.Path());
    return fx;
}

std::unique_ptr<Fixture> MakeLooseFixture(const Content& content) {
    auto fx = std::make_unique<Fixture>();
    WriteLooseTree(content, fx->folder.Path(), LooseScope::All);
    FillNameTable(content, fx->names, false);
    fx->io = std::make_unique<CRV_IOManager>(nullptr, &fx->names, nullptr, fx->folder.Path());
    return fx;
}

std::unique_ptr<MemoryPack> OpenMemoryPack(std::string bytes, std::string name) {
    auto mp = std::make_unique<MemoryPack>();
    mp->pack = plat::ReadOnlyFile::FromMemory(std::move(bytes), std::move(name));
    if (CRV_IOManager::OpenPack(mp->pack, mp->names) != RV_PackOpenResult::Ok)
        return nullptr;
    mp->io = std::make_unique<CRV_IOManager>(mp->pack, &mp->names, nullptr, "/nonexistent");
    return mp;
}

} // namespace content::testing
