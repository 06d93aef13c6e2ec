#include "tests/support/ContentFixture.h"

namespace content::testing {

std::unique_ptr<Fixture> MakePackFixture(const Content& content) {
    auto fx = std::make_unique<Fixture>();
    fx->packPath =
        fx->folder.Path() + "/" + CRV_IOManager::kPackFolder + "/" + CRV_IOManager::kPackFileName;
    WritePack(content, fx->packPath);
    WriteLooseTree(content, fx->folder.Path(), LooseScope::LooseOnly);
    if (CRV_IOManager::OpenPack(fx->packPath, fx->names, fx->pack) != RV_PackOpenResult::Ok)
        throw ContentError("the written pack does not open");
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

} // namespace content::testing
