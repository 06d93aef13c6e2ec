/*
 * Builds small contents in memory and checks what the scene writers make of them, both on disk and
 * in the list of problems. One test writes the whole tree to a temporary folder and reads the side
 * files back by path, size and leading name. The other separates a reference that is refused at
 * once from a name that only the later content check reports.
 */
#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "content/SceneWriters.h"
#include "tests/support/ContentFixture.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

using content::Content;

TEST(SceneWriters, SideFilesByEachReadersRule) {
    Content c;
    const int objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
    const int weapons = c.AddGroup("Weapons", NT_WEAPON, "\\Weapons\\");
    const ResourceID bullet = c.AddEntry(objects, "Bullet.god");
    CRV_GameObjectDesc d;
    d.m_Children.resize(1);
    d.m_Children[0].nID = bullet;
    content::SetDescription(c, bullet, d);
    WeaponRecord w;
    w.nProjectileID = bullet;
    content::AddWeapon(c, weapons, "Gun.wpn", w);

    content::testing::TempFolder folder;
    content::WriteLooseTree(c, folder.Path(), content::LooseScope::All);
    const std::string root = folder.Path() + "/SRC_Resource/";
    // A description's side file replaces its extension; a weapon's is appended.
    const auto godSide = plat::ReadWholeFile(root + "Objects/Bullet.hde");
    ASSERT_TRUE(godSide);
    // Sixteen 512-byte name slots come before the children, so the only child is slot 16, at byte
    // 8192.
    EXPECT_EQ(godSide->size(), 17u * 512);
    EXPECT_EQ(godSide->substr(16 * 512, 11), std::string("Bullet.god\0", 11));
    EXPECT_FALSE(plat::FileExists(root + "Objects/Bullet.god.hde"));
    const auto weaponSide = plat::ReadWholeFile(root + "Weapons/Gun.wpn.hde");
    ASSERT_TRUE(weaponSide);
    // The 11 bytes include the closing zero.
    EXPECT_EQ(weaponSide->substr(0, 11), std::string("Bullet.god\0", 11));
    const auto weaponBytes = plat::ReadWholeFile(root + "Weapons/Gun.wpn");
    ASSERT_TRUE(weaponBytes);
    EXPECT_EQ(weaponBytes->size(), 24u);
}

TEST(SceneWriters, Refusals) {
    Content c;
    const int objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
    CRV_GameObjectDesc d;
    d.m_Header.nNationID = MakeResourceID(5, 0); // not in the content
    EXPECT_THROW(content::AddDescription(c, objects, "A.god", d), content::ContentError);
    d.m_Header.nNationID = RV_NONE_ID;
    // This is accepted here; only CheckContent reports it. The single problem also shows that the
    // refused A.god left nothing behind to report.
    content::AddDescription(c, objects, "A", d); // too short for its side-file path
    const auto problems = content::CheckContent(c);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("side-file path"), std::string::npos);
}
