/*
 * Checks how a scene turns stored object descriptions into live objects and what becomes of them
 * afterwards. SceneSample fills a content set, Open builds a Scene from it in pack or loose mode,
 * and the tests then ask the server for descriptions or objects. An object with a nation goes into
 * that nation's list, where a retired one can be reused; one without a nation stays with the
 * server. The last tests work on the description bytes themselves, both damaged and freshly
 * written. Content has to be changed before Open, since the scene is made from it there.
 */
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/base/Cp1251.h"
#include "tests/support/ResourceTestHelpers.h"
#include "tests/support/SceneFixture.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Messages.h"

namespace {

// Fields not set here keep the record's defaults. The width of 2.9 is there to show truncation: a
// live object reports 2.
std::unique_ptr<CRV_GameObjectDesc> MakeDesc(ResourceID nation, ResourceID automat) {
    auto d = std::make_unique<CRV_GameObjectDesc>();
    d->m_Header.nNationID = nation;
    d->m_Header.nAutomatID = automat;
    d->m_Header.vSize[0] = 2.9f;
    d->m_Header.vSize[1] = 40;
    d->m_Header.vSize[2] = 1;
    return d;
}

// Balls and Stars nations; the Counter automat (registered) and Ghost (not registered).
struct SceneSample : SceneContent {
    ResourceID balls, stars, counter, ghost, texture, material, mesh;
    ResourceID ball, star, cursor, ghostObj, parent, broken;
    SceneSample() {
        // The order of adding fixes the indices the tests use: objects of Balls are found in
        // List(0), those of Stars in List(1). Likewise Counter is automat 0.
        balls = c.AddEntry(nations, "Balls");
        stars = c.AddEntry(nations, "Stars");
        counter = c.AddEntry(automats, "Counter");
        ghost = c.AddEntry(automats, "Ghost");
        texture = c.AddEntry(textures, "Ball.tex", "t");
        material = c.AddEntry(materials, "Ball.mat", "m");
        mesh = c.AddEntry(meshes, "Ball.x", "x");
        ball = c.AddEntry(objects, "Ball.god");
        star = c.AddEntry(objects, "Star.god");
        cursor = c.AddEntry(objects, "Cursor.god");
        ghostObj = c.AddEntry(objects, "Ghost.god");
        parent = c.AddEntry(objects, "Parent.god");
        broken = c.AddEntry(objects, "Broken.god");

        auto d = MakeDesc(balls, counter);
        d->m_Header.nMaterialID = material;
        d->m_Header.nMeshID = mesh; // draw mode 1: the quad all the same
        d->m_pSlots[0] = std::make_unique<TextureSlotRecord>();
        d->m_pSlots[0]->nTextureID = texture;
        d->m_pSlots[0]->fDuration = 1000;
        // A None child gives the record one child entry to store and name without a second object
        // being made.
        d->m_Children.push_back(MountRecord{});
        d->m_Children[0].nID = RV_NONE_ID;
        content::SetDescription(c, ball, *d);
        content::SetDescription(c, star, *MakeDesc(stars, counter));
        content::SetDescription(c, cursor, *MakeDesc(RV_NONE_ID, counter));
        content::SetDescription(c, ghostObj, *MakeDesc(balls, ghost));
        // Children: a star, none, and one that cannot be made (a nation ID is no description).
        auto p = MakeDesc(balls, counter);
        // The order matters for Broken: the star is made before the last child fails, so there is
        // something to undo.
        for (ResourceID child : {star, RV_NONE_ID, balls}) {
            MountRecord r;
            r.nID = child;
            r.vPosition[0] = 5;
            p->m_Children.push_back(r);
        }
        content::SetDescription(c, broken, *p);
        // Parent is Broken without its failing last child, so a different outcome for the two
        // comes from that child alone.
        p->m_Children.pop_back();
        content::SetDescription(c, parent, *p);
    }
};

struct SceneTest : ::testing::Test {
    SceneSample s;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<CountingAutomat> automat;
    // Builds the scene from the content as it stands now, then registers the automat and the
    // graphics that Ball.god names. The limit is the number of objects a list will hold before it
    // refuses more.
    void Open(bool pack, size_t limit = CRV_ObjectList::kMaxObjects) {
        scene = std::make_unique<Scene>(s.c, pack, limit);
        automat = std::make_unique<CountingAutomat>(&scene->host);
        // The host gets a plain pointer; the fixture keeps ownership. Nothing is put in for Ghost,
        // so an object of Ghost.god comes out without an automat.
        scene->host.automats[0] = automat.get();
        scene->host.graphics.AddTexture(s.texture, {{64, 16}}, 1);
        scene->host.graphics.AddMaterial(s.material, 1.0f);
        scene->host.graphics.AddMesh(s.mesh);
    }
    // Members are destroyed in reverse order, so without this the automat would go first, while
    // the scene's host and objects still point to it.
    void TearDown() override { scene.reset(); }
};

} // namespace

TEST_F(SceneTest, DescriptionsReadInPackAndLooseModeWithAndWithoutSideFile) {
    // The side file names another nation than the record: loose mode follows the side file.
    auto& entry = s.c.GetGroup(s.objects).entries[EntryOfID(s.ball)];
    // Seventeen names: four for the header, twelve for the texture slots, used or not, and one for
    // the single child. So the nation is name 2, the slots are names 4 to 15 and the children
    // begin at 16. ASSERT ends the test on a shorter list, because the lines below index into it.
    ASSERT_EQ(entry.sideNames.size(), 4u + 12u + 1u);
    EXPECT_EQ(entry.sideNames[2], "Balls");
    EXPECT_EQ(entry.sideNames[4], "Ball.tex");
    EXPECT_EQ(entry.sideNames[16], "None");
    entry.sideNames[2] = "Stars";

    struct Case {
        const char* what;
        bool pack;
        bool removeSide;
        ResourceID nation;
    } cases[] = {
        {"pack: stored IDs", true, false, s.balls},
        {"loose with side file", false, false, s.stars},
        {"loose without side file", false, true, s.balls},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Open(k.pack);
        if (k.removeSide) {
            const std::string side = scene->fx->folder.Path() + "/SRC_Resource/Objects/Ball.hde";
            // The loose folder belongs to the scene, so the side file can be removed only after
            // Open. It must also go before the first GetDesc, whose result is cached.
            ASSERT_EQ(std::remove(side.c_str()), 0);
        }
        const CRV_GameObjectDesc* d = scene->server->GetDesc(s.ball, true);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_Header.nNationID, k.nation);
        EXPECT_EQ(d->m_Header.nAutomatID, s.counter);
        ASSERT_TRUE(d->m_pSlots[0]);
        EXPECT_EQ(d->m_pSlots[0]->nTextureID, s.texture);
        EXPECT_EQ(d->m_pTextures[0], scene->host.graphics.GetTexture(s.texture));
        EXPECT_EQ(d->m_pMaterial, scene->host.graphics.GetMaterial(s.material));
        // Draw mode 1 takes the quad even though a mesh is named.
        EXPECT_EQ(d->m_pMeshRecord, &scene->host.graphics.quad);
        ASSERT_EQ(d->m_Children.size(), 1u);
        EXPECT_EQ(d->m_Children[0].nID, RV_NONE_ID);
        EXPECT_EQ(scene->server->GetDesc(s.ball, true), d); // cached
        // Without this the next Open would build its scene while the old one still exists, since
        // the assignment frees the old one last.
        scene.reset();
    }
}

TEST_F(SceneTest, NewObjectThenReusedObjectStartsAfresh) {
    Open(true);
    CRV_GameObject* o = scene->server->CreateObject(s.ball, nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    CRV_ObjectList& list = scene->List(0);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(o->m_pList, &list);
    EXPECT_EQ(o->m_nListIndex, 0);
    EXPECT_TRUE(o->IsVisible() && o->IsActive() && o->IsReserved());
    EXPECT_EQ(o->m_pAutomat, automat.get());
    EXPECT_EQ(o->GetBlockWord(CRV_GameObject::W_DESC_ID), s.ball);
    EXPECT_EQ(*o->GetWidth(), 2); // 2.9 truncated
    EXPECT_EQ(*o->GetHeight(), 40);
    EXPECT_EQ(o->m_pfnUpdate, &CRV_GameObject::Update);
    ASSERT_TRUE(o->m_pMaterial && o->m_pMesh);
    EXPECT_EQ(o->m_pMesh->nFaceCount, 2u);

    // Live a while, fade, then retire.
    list.UpdateAll(16);
    EXPECT_EQ(static_cast<CountingData*>(o->m_pAutomatData.get())->nUpdates, 1);
    o->m_pMaterial->material.diffuse.a = 0.25f;
    o->SetPosition({7, 8, 9});
    o->m_nState = STATE_DEATH;
    o->SetBlockInt(CRV_GameObject::W_MULTIPLIER, 3);

    // Retired but still reserved: not handed out again.
    o->SetVisible(false);
    o->SetActive(false);
    CRV_GameObject* other = scene->server->CreateObject(s.ball, nullptr, nullptr);
    EXPECT_NE(other, o);
    EXPECT_EQ(list.GetCount(), 2u);

    // The last of the three flags to be cleared. Now the object is free, and since it has the
    // description asked for, CreateObject takes it and the list does not grow.
    o->SetReserved(false);
    CRV_GameObject* again = scene->server->CreateObject(s.ball, nullptr, nullptr);
    EXPECT_EQ(again, o);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_TRUE(o->IsVisible() && o->IsActive() && o->IsReserved());
    EXPECT_EQ(static_cast<CountingData*>(o->m_pAutomatData.get())->nUpdates, 0);
    EXPECT_EQ(o->m_nState, STATE_LIVE);
    EXPECT_FLOAT_EQ(o->m_pMaterial->material.diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(o->GetPosition().x, 0);
    EXPECT_EQ(o->GetBlockInt(CRV_GameObject::W_MULTIPLIER), 3); // words not named are kept
    // Two objects but three attaches: the first object was attached again when it was reused.
    EXPECT_EQ(automat->attaches, 3);
}

TEST_F(SceneTest, ObjectWithoutNationIsTheServersUntilTakenOrCleared) {
    Open(true);
    CRV_GameObject* c1 = scene->server->CreateObject(s.cursor, nullptr, nullptr);
    CRV_GameObject* c2 = scene->server->CreateObject(s.cursor, nullptr, nullptr);
    ASSERT_TRUE(c1 && c2);
    EXPECT_EQ(c1->m_pList, nullptr);
    EXPECT_EQ(scene->List(0).GetCount() + scene->List(1).GetCount(), 0u);
    EXPECT_EQ(scene->server->GetUnlistedCount(), 2u);

    // TakeObject hands ownership to the caller and the server forgets the object, so a second take
    // finds nothing and ClearCache no longer reaches it. Of the two objects made, one detach is
    // therefore left for ClearCache.
    std::unique_ptr<CRV_GameObject> taken = scene->server->TakeObject(c1);
    EXPECT_EQ(taken.get(), c1);
    EXPECT_EQ(scene->server->TakeObject(c1), nullptr);
    scene->server->ClearCache();
    EXPECT_EQ(scene->server->GetUnlistedCount(), 0u);
    EXPECT_EQ(automat->detaches, 1); // c2, detached before it was freed
}

TEST_F(SceneTest, UnregisteredAutomatAndForeignIDsGiveNoAutomatOrNoObject) {
    Open(true);
    ScopedLog log;
    CRV_GameObject* g = scene->server->CreateObject(s.ghostObj, nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_pAutomat, nullptr);
    EXPECT_TRUE(g->Update(16)); // nothing to dispatch to

    EXPECT_EQ(scene->server->CreateObject(RV_NONE_ID, nullptr, nullptr), nullptr);
    EXPECT_EQ(scene->server->CreateObject(s.balls, nullptr, nullptr), nullptr); // a nation
    EXPECT_EQ(scene->server->CreateObject(MakeResourceID(s.objects, 99), nullptr, nullptr),
              nullptr);
    EXPECT_EQ(scene->server->GetAutomat(s.ball), nullptr);
    EXPECT_EQ(scene->server->GetObjectList(s.counter), nullptr);
    // Five requests above give null but the log has two of these lines, so null alone does not
    // mean that this error was reported.
    EXPECT_EQ(log.Count("ERROR: not an object description ID"), 2);
}

TEST_F(SceneTest, ChildrenNoneIsSkippedAndAFailingChildUndoesTheParent) {
    Open(true);
    CRV_GameObject* p = scene->server->CreateObject(s.parent, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    CRV_GameObject* star = p->GetChild(0);
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->m_pParent, p);
    EXPECT_FLOAT_EQ(star->GetPosition().x, 5);
    // Index 1 is the None child, which leaves no object; index 2 lies past the two children
    // described.
    EXPECT_EQ(p->GetChild(1), nullptr);
    EXPECT_EQ(p->GetChild(2), nullptr);
    EXPECT_EQ(scene->List(1).GetCount(), 1u);

    const int detachesBefore = automat->detaches;
    EXPECT_EQ(scene->server->CreateObject(s.broken, nullptr, nullptr), nullptr);
    // Two objects were made and one is detached, which fits the parent being freed while its star
    // is kept.
    EXPECT_EQ(automat->detaches, detachesBefore + 1);
    // The star made for it stays in its list, retired and without a parent.
    ASSERT_EQ(scene->List(1).GetCount(), 2u);
    CRV_GameObject* orphan = scene->List(1).GetAt(1);
    EXPECT_EQ(orphan->m_pParent, nullptr);
    EXPECT_FALSE(orphan->IsVisible() || orphan->IsActive());
    // The one object counted is the first parent, still alive; the failed one is not in the list.
    EXPECT_EQ(scene->List(0).GetCount(), 1u);
}

TEST_F(SceneTest, FullListRefusesTheObject) {
    Open(true, 1);
    ScopedLog log;
    ASSERT_NE(scene->server->CreateObject(s.ball, nullptr, nullptr), nullptr);
    const int detaches = automat->detaches;
    EXPECT_EQ(scene->server->CreateObject(s.ball, nullptr, nullptr), nullptr);
    // The second object already had its automat when the list refused it, so undoing the creation
    // includes a detach.
    EXPECT_EQ(automat->detaches, detaches + 1);
    EXPECT_EQ(scene->List(0).GetCount(), 1u);
    EXPECT_EQ(log.Count("WARNING: object list full"), 1);
}

TEST(GameObjectDesc, DamagedDescriptions) {
    SceneSample s;
    CRV_GameObjectDesc d;
    d.m_Header.nNationID = s.balls;
    // Slots 0 and 5 get durations 1 and 6, so the value read back tells which of the two records
    // survived.
    for (int slot : {0, 5}) {
        d.m_pSlots[size_t(slot)] = std::make_unique<TextureSlotRecord>();
        d.m_pSlots[size_t(slot)]->fDuration = float(slot + 1);
    }
    d.m_SpawnList1.resize(1);
    d.m_SpawnList1[0].nCount = 7;
    const std::string good = d.Serialize();

    std::string slot12 = good; // the first slot's index becomes 12
    // The header takes 120 bytes, so byte 120 is the index of the first stored slot. With twelve
    // slots the indices run from 0 to 11, which makes 12 the first one out of range.
    slot12[120] = 12;
    std::string oversize = good; // a header claiming 124 bytes
    // The size is the header's first word, stored low byte first, so changing one byte turns 120
    // into 124.
    oversize[0] = 124;
    // The spawn entry is stored last here, so dropping 4 bytes cuts into it and leaves what comes
    // before whole.
    std::string shortSpawn = good.substr(0, good.size() - 4);

    const ResourceID slotID = s.c.AddEntry(s.objects, "Slot12.god", slot12);
    const ResourceID overID = s.c.AddEntry(s.objects, "Over.god", oversize);
    const ResourceID shortID = s.c.AddEntry(s.objects, "Short.god", shortSpawn);
    const ResourceID emptyID = s.c.AddEntry(s.objects, "Empty.god", "");
    Scene scene(s.c, true);
    ScopedLog log;

    const CRV_GameObjectDesc* read = scene.server->GetDesc(slotID, true);
    ASSERT_NE(read, nullptr);
    // The record with the bad index is dropped but its bytes are still consumed: slot 5 and the
    // spawn entry behind it come out right.
    EXPECT_FALSE(read->m_pSlots[0]);
    ASSERT_TRUE(read->m_pSlots[5]);
    EXPECT_FLOAT_EQ(read->m_pSlots[5]->fDuration, 6);
    ASSERT_EQ(read->m_SpawnList1.size(), 1u);
    EXPECT_EQ(read->m_SpawnList1[0].nCount, 7);
    EXPECT_EQ(log.Count("WARNING: texture slot 12"), 1);

    const std::string readError = FormatString(g_aStreamErrors[0], "Over.god");
    EXPECT_EQ(FatalMessage([&] { scene.server->GetDesc(overID, true); }), readError);
    EXPECT_EQ(FatalMessage([&] { scene.server->GetDesc(shortID, true); }),
              FormatString(g_aStreamErrors[0], "Short.god"));
    bool report = false;
    // An empty resource fails with a message of its own, which gives the ID where the read errors
    // above give the name.
    EXPECT_EQ(FatalMessage([&] { scene.server->GetDesc(emptyID, true); }, &report),
              FormatString("File Size is Zero ID_Object=%d\n", int(emptyID)));
    EXPECT_TRUE(report);
    // A failed read is not cached: the next request fails again rather than returning half.
    EXPECT_EQ(FatalMessage([&] { scene.server->GetDesc(overID, true); }), readError);
}

TEST(GameObjectDesc, MissingLooseFileNamesTheResource) {
    SceneSample s;
    Scene scene(s.c, false);
    const std::string path = scene.fx->folder.Path() + "/SRC_Resource/Objects/Star.god";
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // The check asks that the message contain the name, not for its full text.
    EXPECT_NE(FatalMessage([&] { scene.server->GetDesc(s.star, true); }).find("Star.god"),
              std::string::npos);
}

TEST(GameObjectDesc, WriteMirrorsTheStoredLayout) {
    CRV_GameObjectDesc d;
    d.m_Header.nDrawMode = 2;
    d.m_pSlots[3] = std::make_unique<TextureSlotRecord>();
    d.m_pSlots[3]->nFrameCount = 9; // written as 0
    d.m_Mounts.resize(2);
    d.m_Mounts[1].nID = 0x00030004;
    d.m_SpawnList2.resize(1);
    const std::string bytes = d.Serialize();
    // 120 for the header, 2 + 24 for the slot's index and record, 2 * 36 for the mounts and 80 for
    // the spawn entry make 298 bytes, with no padding between the parts.
    ASSERT_EQ(bytes.size(), 120u + 2 + 24 + 2 * 36 + 80);
    // Copies the four bytes out because some offsets, such as 122, are not multiples of 4 and
    // could not be read through an int32_t pointer.
    auto word = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(0), 120);
    EXPECT_EQ(word(4), 10);
    EXPECT_EQ(word(76), 2);
    EXPECT_EQ(bytes[82], 2);  // mounts
    EXPECT_EQ(bytes[88], 1);  // spawn list 2
    EXPECT_EQ(bytes[96], 1);  // slots
    EXPECT_EQ(bytes[120], 3); // slot index
    EXPECT_EQ(word(122), 24);
    // The slot record starts at 122, behind its two-byte index, and the frame count lies 12 bytes
    // into it. The 9 set above does not reach the file.
    EXPECT_EQ(word(122 + 12), 0);
    // The mounts start at 120 + 2 + 24 = 146. The second is 36 bytes further on and has its ID at
    // offset 32, so the word is at 214.
    EXPECT_EQ(word(146 + 36 + 32), 0x00030004);
    EXPECT_EQ(word(146 + 72), 80);
}
