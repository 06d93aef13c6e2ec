/*
 * Checks order lists and weapons, from their stored bytes to the shots fired. Order lists are
 * written and read back, then served by ID, with the server reading the resource again on a
 * repeated request. Weapons are loaded once and kept, get bound to the mounts of objects made from
 * descriptions, and fire projectiles that land in their nation's object list. The firing test sets
 * its clock by hand and scripts random numbers, so the waits can be checked exactly.
 */
#include <cmath>
#include <cstdio>
#include <numbers>

#include <gtest/gtest.h>

#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/resource/RV_MemoryWriter.h"
#include "platform/base/Clock.h"
#include "platform/base/Random.h"
#include "tests/support/ResourceTestHelpers.h"
#include "tests/support/SceneFixture.h"

TEST(OrderList, RoundTripsAndRefusals) {
    for (size_t n : {0u, 3u}) {
        SCOPED_TRACE(n);
        CRV_OrderList list;
        for (size_t i = 0; i < n; ++i)
            list.Points().push_back({float(i), float(10 * i)});
        const std::string bytes = list.Write();
        // Six bytes come before the points, the first four being the tag, and a point takes 8.
        // Three points make 30 bytes.
        ASSERT_EQ(bytes.size(), 6 + 8 * n);
        EXPECT_EQ(bytes.substr(0, 4), "ORDR");
        CRV_OrderList back;
        // A leftover point, so that the size check below shows Load replacing the contents and not
        // adding to them, even when zero points are read.
        back.Points().push_back({1, 1});
        ASSERT_TRUE(back.Load({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
        ASSERT_EQ(back.Points().size(), n);
        if (n) {
            EXPECT_FLOAT_EQ(back.Points()[2].y, 20);
        }
    }
    CRV_OrderList list;
    list.Points().resize(2);
    const std::string good = list.Write();
    // Nothing at all, a wrong tag, and 21 of the 22 bytes that two points need. The list must keep
    // its old points after each refusal.
    for (const std::string& bad : {std::string(), "PATH" + good.substr(4), good.substr(0, 21)}) {
        EXPECT_FALSE(list.Load({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}));
        EXPECT_EQ(list.Points().size(), 2u);
    }
}

TEST(OrderServer, SameObjectReadAgainAndFailures) {
    SceneContent s;
    CRV_OrderList list;
    list.Points().push_back({4, 5});
    const ResourceID id = content::AddOrder(s.c, s.orders, "Route.ord", list);
    // The length is given because a string made from the literal alone would end at the first zero
    // byte.
    const ResourceID pathMagic = s.c.AddEntry(s.orders, "P.ord", std::string("PATH\0\0", 6));
    const ResourceID empty = s.c.AddEntry(s.orders, "E.ord", "");
    auto fx = content::testing::MakePackFixture(s.c);
    CRV_OrderServer server(fx->io.get(), &fx->names);
    CRV_OrderList* a = server.GetOrder(id);
    ASSERT_NE(a, nullptr);
    // A change made through the pointer lasts until the next request: the object stays the same
    // but its points are loaded anew.
    a->Points().clear();
    EXPECT_EQ(server.GetOrder(id), a);
    ASSERT_EQ(a->Points().size(), 1u); // read again
    EXPECT_FLOAT_EQ(a->Points()[0].y, 5);
    EXPECT_EQ(server.GetOrder(RV_NONE_ID), nullptr);
    EXPECT_EQ(CRV_OrderServer(fx->io.get(), nullptr).GetOrder(id), nullptr); // no name table
    // A wrong tag is fatal through the server, whereas Load itself just returns false.
    EXPECT_EQ(FatalMessage([&] { server.GetOrder(pathMagic); }), "Ошибка чтения файла");
    EXPECT_EQ(FatalMessage([&] { server.GetOrder(empty); }),
              FormatString("File Size is Zero OrderID=%d\n", int(empty)));
}

namespace {

struct WeaponSample : SceneContent {
    ResourceID nation, bullet, rocket, gun, turret;
    WeaponSample() {
        nation = c.AddEntry(nations, "Shots");
        bullet = c.AddEntry(objects, "Bullet.god");
        rocket = c.AddEntry(objects, "Rocket.god");
        turret = c.AddEntry(objects, "Turret.god");
        // One description serves all three objects. Bullet and Rocket are stored before the mount
        // is added, so the turret alone carries the gun. They share a nation, which puts turret
        // and shots in the same list.
        CRV_GameObjectDesc d;
        d.m_Header.nNationID = nation;
        content::SetDescription(c, bullet, d);
        content::SetDescription(c, rocket, d);
        WeaponRecord w;
        w.nProjectileID = bullet;
        w.nInterval = 500;
        gun = content::AddWeapon(c, weapons, "Gun.wpn", w);
        MountRecord m;
        m.nID = gun;
        m.vPosition[0] = 10;
        m.vAngles[2] = 0.5f;
        d.m_Mounts.push_back(m);
        content::SetDescription(c, turret, d);
    }
};

std::string WeaponBlock(int32_t size, int32_t type) {
    WeaponRecord r;
    std::string bytes(reinterpret_cast<const char*>(&r), sizeof r);
    // The block gets the claimed size, so a reader meets a bad header and not a short file. It
    // keeps at least 8 bytes because the size and type are written over the first two words.
    bytes.resize(size_t(std::max(size, 8)));
    std::memcpy(bytes.data(), &size, 4);
    std::memcpy(bytes.data() + 4, &type, 4);
    return bytes;
}

} // namespace

TEST(WeaponServer, LoadsInPackAndLooseModeWithAndWithoutSideFile) {
    WeaponSample s;
    auto& entry = s.c.GetGroup(s.weapons).entries[0];
    ASSERT_EQ(entry.sideNames, std::vector<std::string>{"Bullet.god"});
    // The side file now names another projectile than the record does, so the ID loaded tells
    // which of the two was used.
    entry.sideNames = {"Rocket.god"};
    struct Case {
        const char* what;
        bool pack, removeSide;
        ResourceID projectile;
    } cases[] = {{"pack", true, false, s.bullet},
                 {"loose with side file", false, false, s.rocket},
                 {"loose without side file", false, true, s.bullet}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Scene scene(s.c, k.pack);
        if (k.removeSide) {
            // The side file's name is the full weapon file name with .hde added, unlike that of an
            // object description, where .hde replaces the extension.
            const std::string side = scene.fx->folder.Path() + "/SRC_Resource/Weapons/Gun.wpn.hde";
            ASSERT_EQ(std::remove(side.c_str()), 0);
        }
        CRV_WeaponServer* server = scene.servers->GetWeaponServer();
        CRV_WeaponDesc* w = server->GetWeapon(s.gun);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->m_Record.nProjectileID, k.projectile);
        EXPECT_EQ(w->m_Record.nInterval, 500u);
        if (!k.pack) { // loaded once: the file is not read again
            const std::string file = scene.fx->folder.Path() + "/SRC_Resource/Weapons/Gun.wpn";
            ASSERT_EQ(std::remove(file.c_str()), 0);
        }
        EXPECT_EQ(server->GetWeapon(s.gun), w);
        EXPECT_EQ(server->GetWeapon(RV_NONE_ID), nullptr);
        // An ID from another group gives null without a fatal error.
        EXPECT_EQ(server->GetWeapon(s.bullet), nullptr);
        // The turret's mount is bound to it.
        CRV_GameObject* turret = scene.server->CreateObject(s.turret, nullptr, nullptr);
        ASSERT_NE(turret, nullptr);
        ASSERT_EQ(turret->GetMounts().size(), 1u);
        EXPECT_EQ(turret->GetMounts()[0].pWeapon, w);
    }
}

TEST(WeaponServer, DamagedRecordsAreRefused) {
    WeaponSample s;
    const ResourceID small = s.c.AddEntry(s.weapons, "Small.wpn", WeaponBlock(20, 12));
    const ResourceID type = s.c.AddEntry(s.weapons, "Type.wpn", WeaponBlock(24, 13));
    const ResourceID big = s.c.AddEntry(s.weapons, "Big.wpn", WeaponBlock(28, 12));
    const ResourceID empty = s.c.AddEntry(s.weapons, "Empty.wpn", "");
    Scene scene(s.c, true);
    CRV_WeaponServer* server = scene.servers->GetWeaponServer();
    // A size that is too small and an unexpected type share one message; a size that is too large
    // fails with the read error instead.
    EXPECT_EQ(FatalMessage([&] { server->GetWeapon(small); }),
              FormatString(g_aStreamErrors[4], "Small.wpn"));
    EXPECT_EQ(FatalMessage([&] { server->GetWeapon(type); }),
              FormatString(g_aStreamErrors[4], "Type.wpn"));
    EXPECT_EQ(FatalMessage([&] { server->GetWeapon(big); }),
              FormatString(g_aStreamErrors[0], "Big.wpn"));
    EXPECT_EQ(FatalMessage([&] { server->GetWeapon(empty); }),
              FormatString("File Size is Zero ID_Weapon=%d\n", int(empty)));
    // Not kept after a failure.
    EXPECT_EQ(FatalMessage([&] { server->GetWeapon(small); }),
              FormatString(g_aStreamErrors[4], "Small.wpn"));
}

TEST(WeaponFire, IntervalsJitterAndPlacement) {
    WeaponSample s;
    Scene scene(s.c, true);
    // This is the engine's shared generator, not a copy, so a script left in it would reach code
    // that draws later.
    plat::Random& rng = plat::EngineRandom();
    plat::ManualClock clock(1000);
    CRV_GameObject* turret = scene.server->CreateObject(s.turret, nullptr, nullptr);
    ASSERT_NE(turret, nullptr);
    CRV_WeaponDesc* gun = turret->GetMounts()[0].pWeapon;
    ASSERT_NE(gun, nullptr);
    turret->SetPosition({100, 100, 0});
    turret->SetAngles({0, 0, std::numbers::pi_v<float> / 2});
    CRV_ObjectList& shots = scene.List(0);
    // The turret is in this list too, so shots are counted from here and not from zero.
    const size_t base = shots.GetCount();

    // No jitter: the first call starts the clock; the shot comes with the first call past 500.
    EXPECT_FALSE(gun->Fire(turret, 0, clock));
    // Exactly 500 after the start is still too early; the wait has to be exceeded, which happens
    // at 1501.
    clock.Set(1500);
    EXPECT_FALSE(gun->Fire(turret, 0, clock));
    clock.Set(1501);
    EXPECT_TRUE(gun->Fire(turret, 0, clock));
    ASSERT_EQ(shots.GetCount(), base + 1);
    CRV_GameObject* free = shots.GetAt(base);
    EXPECT_EQ(free->m_pParent, nullptr);
    // The mount lies at (10, 0) on the turret. A quarter turn makes that (0, 10), and adding the
    // turret's (100, 100) gives (100, 110). The angles add up in the same way.
    EXPECT_NEAR(free->GetPosition().x, 100, 1e-4);
    EXPECT_NEAR(free->GetPosition().y, 110, 1e-4);
    EXPECT_NEAR(free->GetAngles().z, std::numbers::pi_v<float> / 2 + 0.5f, 1e-5);

    gun->m_Record.bAttach = 1;
    // FireNow takes no clock and shoots at once, whatever the interval.
    gun->FireNow(turret, 0);
    CRV_GameObject* attached = shots.GetAt(base + 1);
    EXPECT_EQ(attached->m_pParent, turret);
    // An attached shot keeps the mount's own position and angle, because they are relative to its
    // parent; the turret's are not added in.
    EXPECT_FLOAT_EQ(attached->GetPosition().x, 10);
    EXPECT_FLOAT_EQ(attached->GetAngles().z, 0.5f);

    // Jitter 100 around 500: waits in [401, 601]; jitter beyond the interval stops at 0.
    gun->m_Record.bJitter = 1;
    gun->m_Record.nJitter = 100;
    // The draw is taken off the top of the range: 500 + 100 + 1 - 0 = 601 and 601 - 200 = 401.
    rng.Script({0, 200});
    EXPECT_EQ(gun->DrawInterval(), 601u);
    EXPECT_EQ(gun->DrawInterval(), 401u);
    // A fixed seed makes the 200 waits the same in every run.
    rng.Seed(7);
    for (int i = 0; i < 200; ++i) {
        const uint32_t wait = gun->DrawInterval();
        ASSERT_GE(wait, 401u);
        ASSERT_LE(wait, 601u);
    }
    gun->m_Record.nInterval = 50;
    // By the same sum 50 + 100 + 1 - 200 is -49. The result is unsigned, so without the stop at 0
    // it would wrap to a huge wait.
    rng.Script({200});
    EXPECT_EQ(gun->DrawInterval(), 0u);
    rng.ClearScript();
}
