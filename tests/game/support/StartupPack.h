#pragma once
// A small pack with what the main frame's start-up needs (and no more): the levels of the logo,
// the loading screen, the main menu and two Strategy levels (the first with three balls), the
// nation lists' resource, the sound-state table, "Digit.god" and "Cursor.god".
#include <filesystem>
#include <fstream>
#include <string>

#include "content/ContentBuilder.h"
#include "content/LevelWriter.h"
#include "content/SceneWriters.h"
#include "Kernel/scene/RV_GameObjectServer.h"

// A small pack with what start-up needs.
struct MiniPack {
    content::Content c;
    int levels, objects, nations, misc, automats, variables;
    ResourceID logo, loading, menu, strategy1, digit, cursor, ball;
    MiniPack() {
        levels = c.AddGroup("Levels", 0, "\\Levels\\");
        objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
        nations = c.AddGroup("Nations", NT_NATION);
        misc = c.AddGroup("Misc", 0, "\\Misc\\");
        automats = c.AddGroup("Automats", NT_AUTOMAT);
        variables = c.AddGroup("Variables", NT_VARIABLE);
        const ResourceID prizeNation = c.AddEntry(nations, "PrizeNation");
        const ResourceID ballNation = c.AddEntry(nations, "BallNation");
        c.AddEntry(automats, "BallAutomat");
        c.AddEntry(variables, "GameScore");
        c.AddEntry(misc, "CreateEnemyChekingData.dat", std::string(4, '\0'));
        c.AddEntry(misc, "SoundState.dat", std::string(8, '\0'));
        CRV_GameObjectDesc popup;
        popup.m_Header.nNationID = prizeNation;
        digit = content::AddDescription(c, objects, "Digit.god", popup);
        CRV_GameObjectDesc d;
        d.m_Header.nNationID = ballNation;
        ball = content::AddDescription(c, objects, "Синий.god", d);
        CRV_GameObjectDesc free;
        cursor = content::AddDescription(c, objects, "Cursor.god", free);
        logo = content::AddLevel(c, levels, "testLogo.lvl", {});
        loading = content::AddLevel(c, levels, "testLoading.lvl", {});
        menu = content::AddLevel(c, levels, "testInterface.lvl", {});
        content::LevelSpec s1;
        s1.sections[0] = {content::LevelObjectSpec(ball, -10, 0), content::LevelObjectSpec(ball, 10, 0),
                          content::LevelObjectSpec(ball, 30, 0)};
        strategy1 = content::AddLevel(c, levels, "s_Level01.lvl", s1);
        content::AddLevel(c, levels, "s_Level02.lvl", {});
    }
};


// Writes the pack as RESOURCE/Resource.tdf under the program folder `folder`.
inline void WriteStartupPack(const std::string& folder) {
    MiniPack mini;
    std::filesystem::create_directories(folder + "/RESOURCE");
    std::ofstream(folder + "/RESOURCE/Resource.tdf", std::ios::binary) << content::BuildPack(mini.c);
}
