/*
 * Reads a level from the binary stream into memory and then turns it into a running scene.
 * LoadFrom opens the stream and calls Load, which fills the header, the grid, the object records,
 * the ID lists, the force zones and the puzzle pieces in stored order. Build comes after that and
 * uses the header for the camera and each record for one object. The objects keep pointers into
 * the records, so the level must outlive them and its records must stay unchanged while they
 * exist.
 */
#include "game/level/RV_Level.h"

#include <algorithm>
#include <cstring>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/resource/RV_BinaryServer.h"
#include "Kernel/resource/RV_IDNameServer.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_PathServer.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "game/RV_GameMainFrame.h"

namespace {

constexpr uint32_t kStartHiddenFlag = 0x04; // record word 18, bit 2
constexpr float kNearPlane = 1.0f;
constexpr float kFarPlane = 500000.0f;
// The puzzle preview fits the pieces, padded by this much, into 110 x 80 units.
constexpr int32_t kPuzzlePadding = 40;
constexpr float kPuzzlePreviewWidth = 110.0f;
constexpr float kPuzzlePreviewHeight = 80.0f;

} // namespace

CRV_Level::CRV_Level(CRV_GameMainFrame* mainFrame) : m_pMainFrame(mainFrame) {}

CRV_Level::~CRV_Level() = default;

// The stream has no markers to search for: each read starts where the last one ended, so the order
// below is the format. Lists are cleared before they are filled, so loading again replaces the old
// content.
void CRV_Level::Load(CRV_ResourceServers* servers) {
    CRV_BinaryServer* in = servers->GetBinaryServer();
    CRV_IDNameServer* side = servers->GetIDNameServer();
    // Loose: the IDs come from the side file, and a missing side file fails at the first name.
    const bool names = side && servers->GetIOManager() && !servers->GetIOManager()->IsPackMode();

    in->ReadBlock(m_Header);
    m_Grid.Read(servers);
    const GridParams& grid = m_Grid.Params();
    // Objects whose description asks for grid filing need the cells; a level without a grid
    // leaves them out.
    if (grid.fColumns >= 1 && grid.fRows >= 1)
        m_Grid.BuildCells();

    // The names in the side file are consumed in step with the stream, so these sections and the
    // four lists after them must keep their order.
    for (auto& section : m_Records)
        ReadSection(servers, section, names);
    ReadIDList(servers, m_FormIDs, names);
    ReadIDList(servers, m_TriggerIDs, names);
    ReadIDList(servers, m_IDs3, names);
    ReadIDList(servers, m_IDs4, names);

    uint16_t zoneCount = 0;
    in->Read16(zoneCount);
    m_ForceZones.clear();
    // A zone is four integers and a 16-bit count, followed by that many pairs of integers. All of
    // them are turned into floats here.
    for (uint16_t z = 0; z < zoneCount; ++z) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        uint16_t k = 0;
        in->Read32(x);
        in->Read32(y);
        in->Read32(w);
        in->Read32(h);
        in->Read16(k);
        ForceZone zone{float(x), float(y), float(w), float(h), {}};
        for (uint16_t f = 0; f < k; ++f) {
            int32_t fx = 0, fy = 0;
            in->Read32(fx);
            in->Read32(fy);
            zone.forces.push_back({float(fx), float(fy)});
        }
        m_ForceZones.push_back(std::move(zone));
    }

    uint16_t pieceCount = 0;
    in->Read16(pieceCount);
    // A null pointer means a level without pieces, so pieces from an earlier load must go even
    // when the count is 0.
    m_pPuzzlePieces.reset();
    if (pieceCount > 0) {
        auto pieces = std::make_unique<std::vector<PuzzlePiece>>();
        for (uint16_t p = 0; p < pieceCount; ++p) {
            PuzzlePiece piece;
            in->Read32(piece.nObjectID);
            in->Read32(piece.x);
            in->Read32(piece.y);
            pieces->push_back(piece);
        }
        // The list is not empty here, so the iterators can be dereferenced.
        auto [minX, maxX] = std::minmax_element(pieces->begin(), pieces->end(),
                                                [](auto& a, auto& b) { return a.x < b.x; });
        auto [minY, maxY] = std::minmax_element(pieces->begin(), pieces->end(),
                                                [](auto& a, auto& b) { return a.y < b.y; });
        // In 64 bits: stored coordinates far apart must not wrap.
        const float w = float(int64_t(maxX->x) - minX->x + kPuzzlePadding);
        const float h = float(int64_t(maxY->y) - minY->y + kPuzzlePadding);
        // The longer side picks the scale. Pieces spanning 180 by 80 units become 220 by 120 with
        // the padding, which gives 110 / 220 = 0.5. The padding also keeps a lone piece from
        // dividing by zero.
        m_fPuzzleScale = w >= h ? kPuzzlePreviewWidth / w : kPuzzlePreviewHeight / h;
        m_fPuzzleOriginX = float(minX->x);
        m_fPuzzleOriginY = float(minY->y);
        m_pPuzzlePieces = std::move(pieces);
    } else if (m_Header.nPuzzle == 1) {
        RV_GetLog().Write("WARNING: Головоломка не загружена!!!\n");
    }
}

// A stream that cannot be opened is fatal, and the message gives the resource's name or, failing
// that, its number. In loose mode the side file must be opened before Load, which takes names from
// it. The level ID is set last, so an exception on the way leaves the old one.
void CRV_Level::LoadFrom(CRV_ResourceServers* servers, ResourceID id) {
    CRV_BinaryServer* in = servers->GetBinaryServer();
    const CRV_BinaryServer::Reader read = in->BeginRead(id);
    if (!read) {
        const char* name = servers->GetIOManager() && servers->GetIOManager()->GetNameServer()
                               ? servers->GetIOManager()->GetNameServer()->GetName(id)
                               : nullptr;
        RV_THROW_FATAL(FormatString(g_aStreamErrors[0],
                                    name ? name : FormatString("%ld", IdArg(id)).c_str()),
                       nullptr, true, false);
    }
    if (servers->GetIOManager() && !servers->GetIOManager()->IsPackMode())
        in->OpenSideFile(servers->GetIDNameServer(), id);
    Load(servers);
    m_nLevelID = id;
}

// Each record is a block of fixed size followed by its spawner entries, whose number is found
// inside the block itself.
void CRV_Level::ReadSection(CRV_ResourceServers* servers, std::vector<LevelRecord>& section,
                            bool names) {
    CRV_BinaryServer* in = servers->GetBinaryServer();
    CRV_IDNameServer* side = servers->GetIDNameServer();
    uint16_t count = 0;
    in->Read16(count);
    section.clear();
    for (uint16_t i = 0; i < count; ++i) {
        LevelRecord record;
        in->ReadBlock(record.block.data(), LevelRecord::kBlockSize);
        // In loose mode the side file supplies two names per record, the description first and
        // then the path. Their IDs overwrite those in the block, so later code need not know the
        // mode.
        if (names) {
            ResourceID desc = 0, path = 0;
            side->ReadIDName(desc);
            side->ReadIDName(path);
            record.block[CRV_GameObject::W_DESC_ID] = int32_t(desc);
            record.block[CRV_GameObject::W_PATH_ID] = int32_t(path);
        }
        // The count is the low half of the word, and the high half is ignored: 0x00010003 means
        // three entries.
        const uint16_t entries =
            uint16_t(uint32_t(record.block[LevelRecord::kSpawnerCountWord]) & 0xFFFFu);
        for (uint16_t e = 0; e < entries; ++e) {
            SpawnerEntry entry;
            in->Read32(entry.nObjectID);
            in->Read32(entry.nWeight);
            in->Read32(entry.nMultiplier);
            record.spawners.push_back(entry);
        }
        section.push_back(std::move(record));
    }
}

void CRV_Level::ReadIDList(CRV_ResourceServers* servers, std::vector<ResourceID>& list,
                           bool names) {
    CRV_BinaryServer* in = servers->GetBinaryServer();
    uint16_t count = 0;
    in->Read16(count);
    list.clear();
    for (uint16_t i = 0; i < count; ++i) {
        ResourceID id = RV_NONE_ID;
        // The stored ID is read even when a name will replace it, because the stream has to move
        // past it.
        in->Read32(id);
        if (names)
            servers->GetIDNameServer()->ReadIDName(id);
        list.push_back(id);
    }
}

// Needs a loaded level. An object that cannot be created is left out and the rest of the level is
// still built.
void CRV_Level::Build() {
    CRV_GameMainFrame* frame = m_pMainFrame;
    const CRV_LevelHeader& h = m_Header;
    // One argument serves both projections: the field of view in perspective, the width of the
    // view otherwise.
    frame->SetCamera({h.vEye[0], h.vEye[1], h.vEye[2]},
                     {h.vTarget[0], h.vTarget[1], h.vTarget[2]}, {h.vUp[0], h.vUp[1], h.vUp[2]},
                     h.nPerspective ? h.fFieldOfView : h.fOrthoWidth,
                     h.nPerspective ? 1 : 0, kNearPlane, kFarPlane);
    // The grid follows the camera's eye, and this is set before the objects are created because
    // CreateObject is given the grid.
    m_Grid.Params().fOffsetX = h.vEye[0];
    m_Grid.Params().fOffsetY = h.vEye[1];

    CRV_GameObjectServer* objects = frame->GetGameObjectServer();
    CRV_ResourceServers* servers = frame->GetResourceServers();
    for (const auto& section : m_Records) {
        for (const LevelRecord& record : section) {
            if (!objects)
                break;
            const ResourceID desc = ResourceID(record.block[CRV_GameObject::W_DESC_ID]);
            CRV_GameObject* o = objects->CreateObject(desc, &m_Grid, nullptr);
            if (!o)
                continue;
            // The whole record becomes the object's block; the description's draw mode wins.
            const int32_t drawMode = o->GetBlockInt(CRV_GameObject::W_DRAW_MODE);
            // The copy is limited to the smaller of the two sizes, so neither buffer is overrun.
            // It also replaces the draw mode, which is why that was saved above and is put back
            // below.
            std::memcpy(o->GetBlockBytes(), record.block.data(),
                        std::min(o->GetBlockCapacity(), LevelRecord::kBlockSize));
            o->SetBlockInt(CRV_GameObject::W_DRAW_MODE, drawMode);
            // Borrowed, not copied: the pointer leads into the record's own vector. It carries no
            // length; the count is in the record's block.
            o->m_pSpawnerEntries = record.spawners.empty() ? nullptr : record.spawners.data();
            // An object that starts hidden is still created and filled in, so it can be brought in
            // later.
            const bool hidden = (uint32_t(record.block[CRV_GameObject::W_FLAGS]) & kStartHiddenFlag) != 0;
            o->SetLiveFlags(!hidden, !hidden, true);
            const ResourceID path = ResourceID(record.block[CRV_GameObject::W_PATH_ID]);
            if (path != RV_NONE_ID && servers && servers->GetPathServer()) {
                o->m_pPath = servers->GetPathServer()->GetPath(path);
                // The origin is the object's position as it stands after the block has been
                // copied, not the one it was created with.
                o->m_fPathOriginX = o->GetPosition().x;
                o->m_fPathOriginY = o->GetPosition().y;
            }
        }
    }

    // The returned triggers are not kept here; the calls matter for what they do in the server.
    if (CRV_TriggerServer* triggers = frame->GetTriggerServer())
        for (ResourceID id : m_TriggerIDs)
            triggers->GetTrigger(id);
    if (CRV_FormManager* forms = frame->GetFormManager())
        for (const ResourceID form : m_FormIDs)
            forms->ShowForm(form, false, false);

    frame->ReleaseRenderTargets();
    frame->RestoreRenderTargets();
}
