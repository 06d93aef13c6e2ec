// The menus' commands on a whole headless game: a small generated pack with the forms the
// commands open (the player list with its list box, the name editor with its edit box, the
// options, the mode and stage choices, the halls, the pause and exit questions), the null audio
// and drawing backends, and a data folder and settings file of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "Kernel/core/RV_Log.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/input/RV_InputState.h"
#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "content/SoundWriters.h"
#include "game/RV_Application.h"
#include "game/RV_GameCommands.h"
#include "game/RV_GameMainFrame.h"
#include "platform/physics/World.h"
#include "game/RV_Program.h"
#include "game/players/RV_Players.h"
#include "game/players/RV_UserRecord.h"
#include "Kernel/core/RV_Registry.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/sound/RV_Sound.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "game/online/RV_SignUp.h"
#include "game/players/RV_HallOfFame.h"
#include "platform/audio/Audio.h"
#include "platform/audio/manual/ManualAudio.h"
#include "platform/base/Random.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SignUpDialog.h"
#include "platform/settings/SettingsStore.h"
#include "tests/game/support/FakeSystem.h"
#include "tests/game/support/TestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

constexpr int kCommandGroup = 0x11;

const char* const kBuiltinCommands[] = {"StartEdit",     "StartSliderDrag", "ToggleByte",
                                        "SelectPlayer",  "SetOpaque",       "SetTransparent",
                                        "ShowFixedForm", "CloseTopForm",    "Quit",
                                        "ClickNewGame"};

const char* const kGameCommands[] = {
    "ClickOptions", "IncSound", "DecSound", "IncMusic", "DecMusic", "IncAutorize", "DecAutorize",
    "IncBrightness", "DecBrightness", "ClickHelp", "ClickNextLevel", "ClickLoading",
    "StartStrategy", "ClickStartLevel", "StartPuzzle", "StartArcade", "SetSelectedFont",
    "RestoreFont", "ClickAutorization", "NewPlayer", "ClickOkEditName", "CloseAutorization",
    "RenamePlayer", "DeletePlayer", "StartStage1", "StartStage2", "StartStage3", "StartStage4",
    "StartStage5", "StartStage6", "StartStage7", "StartStage8", "StartStage9", "ToggleFullscreen",
    "ClickHallOfFame", "ClickStrategyHOF", "ClickPuzzleHOF", "ClickArcadeHOF", "continueYes",
    "continueNo", "PauseLevel", "RestartLevel", "ExitToMainMenu", "ClickNoExitToMainMenu",
    "ShowDialogExit", "LoadStrategyHOF", "LoadArcadeHOF", "LoadPuzzleHOF", "ExitStrategyHOF",
    "ExitArcadeHOF", "ExitPuzzleHOF", "SendResultsStartegy", "SendResultsArcade",
    "SendResultsPuzzle", "Worldwide", "MoreGames", "ShowHelp1", "ShowHelp2", "ShowHelp3",
    "ShowHelp4", "ShowHelp5", "ShowRegistration", "ShowAbout", "CheckEnableSound",
    "CheckEnableMusic", "ClickYesDeleteUser", "ExitOptions", "StartLoading"};

std::string Entry(const std::string& name, const std::string& source = "") {
    return R"({"name": ")" + name + "\"" + (source.empty() ? "" : ", " + source) + "}";
}

std::string Form(const std::string& name, const std::string& extra = "") {
    return Entry(name, R"("form": {"x": 100, "y": 100, "width": 400, "height": 300)" +
                           (extra.empty() ? "" : ", " + extra) + "}");
}

std::string Group(const std::string& name, const std::string& type, const std::string& dir,
                  const std::vector<std::string>& entries) {
    std::string out = R"({"name": ")" + name + R"(", "type": )" + type;
    if (!dir.empty())
        out += R"(, "directory": "\\)" + dir + R"(\\")";
    out += R"(, "entries": [)";
    for (size_t i = 0; i < entries.size(); ++i)
        out += (i ? ", " : "") + entries[i];
    return out + "]}";
}

// The pack: the screens' levels, the sixty levels of each mode (stage 2 starts at the seventh), the
// forms the commands open, a looping sound, and the command group at its fixed place.
// `withPlayerList` false: the player list's form holds no list box (damaged content).
std::string MenuPack(bool withPlayerList = true) {
    std::vector<std::string> levels;
    for (const char* l : {"testLogo.lvl", "testLoading.lvl", "testInterface.lvl"})
        levels.push_back(Entry(l, R"("level": {})"));
    // Each mode in a group of its own, so that no mode's 60 IDs reach into another's levels.
    std::vector<std::string> modeGroups;
    for (const char* mode : {"s_Level%02d.lvl", "p_Level%02d.lvl", "a_Levels%02d.lvl"}) {
        std::vector<std::string> entries;
        for (int i = 1; i <= 60; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, mode, i);
            entries.push_back(Entry(name, R"("level": {})"));
        }
        modeGroups.push_back(Group(std::string("Mode") + mode[0], "0", std::string("Mode") + mode[0],
                                   entries));
    }
    const std::vector<std::string> forms = {
        Form("MainScreen.frm"),
        withPlayerList
            ? Form("Autorization.frm",
                   R"("controls": [{"type": "list_box", "x": 10, "y": 10, "width": 300,
                       "height": 182, "list": "ListBoxVar", "scroll": "AutScrollVar",
                       "start": "AutScrollStart", "end": "AutScrollEnd"}])")
            : Form("Autorization.frm"),
        Form("EditName.frm",
             R"("controls": [{"type": "edit_box", "x": 10, "y": 10, "width": 300, "height": 30,
                 "string": "CurrentUser", "enter_key": "ClickOkEditName"},
                {"type": "button", "x": 10, "y": 60, "width": 100, "height": 30,
                 "click": "ClickOkEditName", "hit": [0, 0, 100, 30]}])"),
        Form("NameExist.frm"), Form("DeleteUserForm.frm"), Form("OptionsForm.frm"),
        Form("NewGameForm.frm"), Form("ContinueGame.frm"), Form("SelectStrategyStage.frm"),
        Form("SelectPuzzleStage.frm"), Form("SelectArcadeStage.frm"), Form("HallOfFame.frm"),
        Form("StrategyHallofFame.frm", R"("activate": "LoadStrategyHOF")"),
        Form("PuzzleHallofFame.frm", R"("activate": "LoadPuzzleHOF")"),
        Form("ArcadeHallofFame.frm", R"("activate": "LoadArcadeHOF")"),
        Form("PauseForm.frm"), Form("ExitToMainMenu.frm"), Form("Help1.frm"), Form("Help2.frm"),
        Form("Help3.frm"), Form("Help4.frm"), Form("Help5.frm"), Form("About.frm"), Form("StatisticForm.frm"), Form("EndPuzzle.frm"),
        Form("EndLevelsFormS.frm"), Form("EndLevelsFormA.frm")};
    std::vector<std::string> variables;
    for (const char* v : {"ListBoxVar", "AutScrollVar", "AutScrollStart", "AutScrollEnd",
                          "CurrentUser", "GameScore", "EnableSound", "EnableMusic"})
        variables.push_back(Entry(v));
    std::vector<std::string> commands;
    for (const char* c : kBuiltinCommands)
        commands.push_back(Entry(c));
    for (const char* c : kGameCommands)
        commands.push_back(Entry(c));

    std::vector<std::string> groups = {
        Group("Levels", "0", "Levels", levels),
        Group("Objects", "\"NT_OBJECT\"", "Objects",
              {Entry("Digit.god", R"("object": {"nation": "PrizeNation"})"),
               Entry("Cursor.god", R"("object": {})")}),
        Group("Nations", "\"NT_NATION\"", "", {Entry("PrizeNation"), Entry("BallNation")}),
        Group("Forms", "\"NT_FORM\"", "Forms", forms),
        Group("Misc", "0", "Misc",
              {Entry("CreateEnemyChekingData.dat", R"("u32": [0])"),
               Entry("SoundState.dat", R"("sound_state": [])")}),
        Group("Automats", "\"NT_AUTOMAT\"", "", {Entry("BallAutomat")}),
        Group("Sounds", "\"NT_SOUND\"", "Sounds",
              {Entry("Hum.wav", R"("synth": {"rate": 8000, "beats": 1, "loop": true,
                                 "voices": [{"wave": "square", "notes": [[0, 1, 60]]}]})")}),
        Group("Variables", "\"NT_VARIABLE\"", "", variables),
    };
    groups.insert(groups.end(), modeGroups.begin(), modeGroups.end());
    while (groups.size() < size_t(kCommandGroup))
        groups.push_back(Group("Filler" + std::to_string(groups.size()), "50", "", {}));
    groups.push_back(Group("Commands", "\"NT_COMMAND\"", "", commands));
    std::string json = R"({"engine_ids": false, "groups": [)";
    for (size_t i = 0; i < groups.size(); ++i)
        json += (i ? ",\n" : "") + groups[i];
    json += "]}";
    return content::BuildPack(content::ParseDescription(json, "/nonexistent").content);
}

const std::string& CachedMenuPack() {
    static const std::string pack = MenuPack();
    return pack;
}

class MenuFixture : public ::testing::Test {
protected:
    virtual const std::string& Pack() { return CachedMenuPack(); }
    void SetUp() override {
        g_bPaused = 0;
        if (const char* old = std::getenv("VELMORIN_DATA_DIR"))
            m_savedDataDir = old;
        setenv("VELMORIN_DATA_DIR", (m_dir / "data").c_str(), 1);
        m_store = std::make_unique<plat::SettingsStore>(m_dir / "config/registry.ini");
        m_useStore = std::make_unique<plat::ScopedService<plat::SettingsStore>>(*m_store);
        m_oldFactory = plat::SetAudioDeviceFactory([](const plat::AudioFormat&) {
            return std::make_shared<plat::ManualAudioDevice>(plat::AudioFormat{1, 8000, 16});
        });
        g_szBaseFolder = m_dir.Path();
        // The screen music files, as the program folder holds them.
        std::filesystem::create_directories(m_dir / "Resource/Music");
        for (const char* music : {"Interface.wav", "Strategy.wav", "Arcade.wav", "Puzzle.wav"})
            std::ofstream(m_dir / (std::string("Resource/Music/") + music), std::ios::binary)
                << content::BuildWave(1, 8000, 16, content::Pcm16(std::vector<int16_t>(8000, 500)));
        std::filesystem::create_directories(m_dir / "RESOURCE");
        std::ofstream(m_dir / "RESOURCE/Resource.tdf", std::ios::binary) << Pack();
        m_log.Open();
        StartGame();
    }
    void TearDown() override {
        m_app.reset();
        plat::SetAudioDeviceFactory(m_oldFactory);
        g_szBaseFolder.clear();
        m_useStore.reset();
        if (m_savedDataDir)
            setenv("VELMORIN_DATA_DIR", m_savedDataDir->c_str(), 1);
        else
            unsetenv("VELMORIN_DATA_DIR");
    }
    // A new run of the game: settings and players are read as at a real start.
    void StartGame() {
        m_app.reset();
        m_app = std::make_unique<CRV_Application>(m_system);
        m_app->m_pMainFrame = std::make_unique<CRV_GameMainFrame_Child>(m_app.get());
        m_frame = static_cast<CRV_GameMainFrame_Child*>(m_app->m_pMainFrame.get());
        m_frame->LoadSettings();
        ASSERT_TRUE(m_frame->CreateMainWindow("velmorin", true, 0, 0, 800, 600));
        m_frame->Init();
        m_frame->Start();
    }

    CRV_NameServer& Names() { return *m_frame->GetNameServer(); }
    CRV_FormManager& Forms() { return *m_frame->GetFormManager(); }
    std::string Top() {
        const CRV_Form* f = Forms().GetTopForm();
        const char* name = f ? Names().GetName(const_cast<CRV_Form*>(f)->GetFormID()) : nullptr;
        return name ? name : "none";
    }
    CRV_Form* OnStack(const char* form) { return Forms().FindForm(Names().GetIDByName(form)); }
    void Run(const char* command, CRV_Control* sender = nullptr) {
        const CRV_CommandHandler h =
            m_frame->GetCommandServer()->GetHandler(Names().GetIDByName(command));
        ASSERT_TRUE(h) << command << " has no handler";
        EXPECT_TRUE(h(sender)) << command;
    }
    CRV_EditBox* Editor() {
        CRV_Form* f = OnStack("EditName.frm");
        return f ? dynamic_cast<CRV_EditBox*>(f->GetChild(0)) : nullptr;
    }
    CRV_ListBox* PlayerList() {
        CRV_Form* f = OnStack("Autorization.frm");
        return f ? dynamic_cast<CRV_ListBox*>(f->GetChild(0)) : nullptr;
    }
    // What a player types into the open name editor (the box's own typing is the engine's).
    void Type(const char* name) {
        CRV_EditBox* box = Editor();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->m_bEditing);
        std::snprintf(box->m_szEditText, sizeof box->m_szEditText, "%s", name);
    }
    // The main menu, as the loading screen's click opens it.
    void ToMainMenu() {
        Run("ClickLoading");
        ASSERT_EQ(m_frame->CurrentLevelID(), m_frame->m_idMainMenuLevel);
    }
    // A new player's first Strategy level, past its start form.
    void PlayFirstStrategyLevel() {
        ToMainMenu();
        Type("Anna");
        Run("ClickOkEditName");
        m_frame->m_nMode = RV_GameMode::Strategy;
        m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
        Run("ClickStartLevel");
    }
    void AddPlayer(const char* name) {
        Run("NewPlayer");
        Type(name);
        Run("ClickOkEditName");
    }
    std::vector<std::string> PlayerNames() {
        std::vector<std::string> out;
        for (int i = 0; i < RV_PlayerCount(*m_frame); ++i)
            out.push_back(m_frame->m_pUserNames->GetAt(i));
        return out;
    }
    std::string Log() { return ReadFile(m_dir / "Exception.log"); }
    // The first sound of the channels [first, last] with this ID, or none.
    const CRV_Sound* SoundOnChannels(int first, int last, ResourceID id) {
        CRV_SoundServer* sound = m_frame->GetSoundServer();
        for (int c = first; sound && c <= last; ++c)
            for (int i = 0; i < sound->GetChannelCount(c); ++i)
                if (const CRV_Sound* s = sound->GetChannelSound(c, i); s && s->GetID() == id)
                    return s;
        return nullptr;
    }
    bool MusicQueued(const std::string& file) {
        CRV_SoundServer* sound = m_frame->GetSoundServer();
        for (int i = 0; sound && i < sound->GetChannelCount(0); ++i)
            if (const CRV_Sound* s = sound->GetChannelSound(0, i))
                if (const std::string* name = s->GetFileName();
                    name && name->size() >= file.size() &&
                    name->compare(name->size() - file.size(), file.size(), file) == 0)
                    return true;
        return false;
    }

    TempDir m_dir;
    std::optional<std::string> m_savedDataDir;
    std::unique_ptr<plat::SettingsStore> m_store;
    std::unique_ptr<plat::ScopedService<plat::SettingsStore>> m_useStore;
    CRV_Log m_log{m_dir / "Exception.log", std::nullopt};
    FakeSystem m_system;
    plat::AudioDeviceFactory m_oldFactory;
    std::unique_ptr<CRV_Application> m_app;
    CRV_GameMainFrame_Child* m_frame = nullptr;
};

} // namespace

TEST_F(MenuFixture, EveryCommandOfTheFormsHasItsHandler) {
    for (const char* c : kGameCommands) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(m_frame->GetCommandServer()->GetHandler(Names().GetIDByName(c)));
    }
    EXPECT_TRUE(m_frame->GetCommandServer()->GetHandler(BC_NEW_GAME));
}

// The first start: the main menu opens the player list and the editor; the typed name becomes
// the first player, chosen and stored when the list is closed, and is there at the next start.
TEST_F(MenuFixture, ANewPlayerIsCreatedSelectedAndKept) {
    ToMainMenu();
    EXPECT_EQ(Top(), "EditName.frm");
    ASSERT_NE(OnStack("Autorization.frm"), nullptr);
    ASSERT_NE(Editor(), nullptr);
    EXPECT_TRUE(Editor()->m_bEditing) << "the player types at once";
    EXPECT_EQ(m_frame->m_bNewPlayer, 1);

    // A blank name is refused: the editor stays open and no player is added.
    Type("   ");
    Run("ClickOkEditName");
    EXPECT_EQ(Top(), "EditName.frm");
    EXPECT_TRUE(Editor()->m_bEditing);
    EXPECT_EQ(RV_PlayerCount(*m_frame), 0);

    // Enter in the editor adds the player once, although its handler is the OK button's too.
    Type("Anna");
    m_frame->GetInputState()->SetKey(13, 1);
    Editor()->Update(1);
    EXPECT_EQ(PlayerNames(), std::vector<std::string>({"Anna"}));
    EXPECT_EQ(Top(), "Autorization.frm");
    EXPECT_EQ(m_frame->m_nCurrentUser, 0);
    EXPECT_EQ(m_frame->m_nAutScrollEnd, 0);
    EXPECT_EQ(m_frame->m_nAutScrollVar, 0);
    EXPECT_EQ(PlayerList()->m_nSelected, 0);
    EXPECT_EQ(Count(Log(), "INFO: Added new user - Anna as 0\n"), 1u);

    // The same name again opens the warning and adds nothing.
    AddPlayer("Anna");
    EXPECT_EQ(Top(), "NameExist.frm");
    EXPECT_EQ(RV_PlayerCount(*m_frame), 1);
    Forms().CloseTopForm();
    Forms().CloseTopForm();

    AddPlayer("Boris");
    EXPECT_EQ(PlayerNames(), std::vector<std::string>({"Anna", "Boris"}));
    EXPECT_EQ(m_frame->m_nCurrentUser, 1);
    PlayerList()->m_nSelected = 0;
    Run("CloseAutorization");
    EXPECT_EQ(m_frame->m_nCurrentUser, 0);
    EXPECT_EQ(OnStack("Autorization.frm"), nullptr);

    StartGame();
    EXPECT_EQ(PlayerNames(), std::vector<std::string>({"Anna", "Boris"}));
    EXPECT_EQ(m_frame->m_nCurrentUser, 0);
    ToMainMenu();
    EXPECT_EQ(Top(), "MainScreen.frm") << "with players the menu opens alone";
    Run("ClickNewGame");
    EXPECT_EQ(Top(), "NewGameForm.frm");
}

TEST_F(MenuFixture, RenameAndDeleteActOnTheCurrentPlayer) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    AddPlayer("Boris");
    AddPlayer("Vera");
    ASSERT_EQ(m_frame->m_nCurrentUser, 2);

    Run("RenamePlayer");
    EXPECT_EQ(Top(), "EditName.frm");
    EXPECT_STREQ(m_frame->m_szCurrentUser, "Vera") << "the editor starts with the current name";
    EXPECT_EQ(std::string(Editor()->m_szEditText).rfind("Vera", 0), 0u);
    Type("Veronika");
    Run("ClickOkEditName");
    EXPECT_EQ(PlayerNames(), std::vector<std::string>({"Anna", "Boris", "Veronika"}));

    // Deleting the current player selects the one before it; deleting player 0 leaves none.
    const struct {
        int current;
        std::vector<std::string> left;
        int nowCurrent;
    } cases[] = {
        {1, {"Anna", "Veronika"}, 0},
        {0, {"Veronika"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        m_frame->m_nCurrentUser = c.current;
        Run("DeletePlayer");
        EXPECT_EQ(Top(), "DeleteUserForm.frm");
        Run("ClickYesDeleteUser");
        EXPECT_EQ(PlayerNames(), c.left);
        EXPECT_EQ(m_frame->m_nCurrentUser, c.nowCurrent);
        EXPECT_EQ(PlayerList()->m_nSelected, c.nowCurrent);
        EXPECT_EQ(Top(), "Autorization.frm");
    }
    EXPECT_EQ(m_frame->m_nAutScrollEnd, 0);
    EXPECT_EQ(m_frame->m_nAutScrollVar, 0);
    // Without a current player rename and delete do nothing.
    Run("RenamePlayer");
    Run("DeletePlayer");
    EXPECT_EQ(Top(), "Autorization.frm");
}

// Whichever row is deleted, the list scrolls over the players that remain: its end follows their
// count (rows of 38 less the list's 182), with or without a current player left.
TEST_F(MenuFixture, DeletingAPlayerLeavesTheRestScrollable) {
    const struct {
        const char* name;
        int players, row;
        int nowCurrent, end, scroll;
    } cases[] = {
        {"the only player", 1, 0, -1, 0, 0},
        {"row 0 of 2", 2, 0, -1, 0, 0},
        {"the last of 2", 2, 1, 0, 0, 0},
        {"row 0 of 10", 10, 0, -1, 160, 0},
        {"a middle row of 10", 10, 4, 3, 160, 114},
        {"the last of 10", 10, 9, 8, 160, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(RV_DataFilePath(kRV_PlayersFileName));
        StartGame();
        ToMainMenu();
        Type("P0");
        Run("ClickOkEditName");
        std::vector<std::string> left = {"P0"};
        for (int i = 1; i < c.players; ++i) {
            left.push_back("P" + std::to_string(i));
            AddPlayer(left.back().c_str());
        }
        ASSERT_EQ(PlayerNames(), left);
        left.erase(left.begin() + c.row);

        m_frame->m_nCurrentUser = c.row;
        Run("DeletePlayer");
        ASSERT_EQ(Top(), "DeleteUserForm.frm");
        Run("ClickYesDeleteUser");
        EXPECT_EQ(Top(), "Autorization.frm");
        EXPECT_EQ(PlayerNames(), left);
        EXPECT_EQ(m_frame->m_nCurrentUser, c.nowCurrent);
        EXPECT_EQ(PlayerList()->m_nSelected, c.nowCurrent);
        EXPECT_EQ(m_frame->m_nAutScrollStart, 0);
        EXPECT_EQ(m_frame->m_nAutScrollEnd, c.end);
        EXPECT_EQ(m_frame->m_nAutScrollVar, c.scroll);
        // The list moves over its whole range and no further.
        m_frame->m_nAutScrollVar = 0;
        for (int i = 0; i < 20; ++i)
            Run("IncAutorize");
        EXPECT_EQ(m_frame->m_nAutScrollVar, c.end);
        for (int i = 0; i < 20; ++i)
            Run("DecAutorize");
        EXPECT_EQ(m_frame->m_nAutScrollVar, 0);
    }
}

TEST_F(MenuFixture, ThePlayerListScrollsToTheCurrentPlayer) {
    ToMainMenu();
    Type("P0");
    Run("ClickOkEditName");
    for (int i = 1; i < 10; ++i)
        AddPlayer(("P" + std::to_string(i)).c_str());
    EXPECT_EQ(m_frame->m_nAutScrollEnd, 198) << "10 rows of 38 less the list's 182";
    EXPECT_EQ(m_frame->m_nAutScrollVar, 198) << "row 9 at 342, limited to the end";
    const struct {
        const char* command;
        int from, to;
    } cases[] = {{"DecAutorize", 198, 178}, {"DecAutorize", 10, 0}, {"IncAutorize", 190, 198}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::to_string(c.from));
        m_frame->m_nAutScrollVar = c.from;
        Run(c.command);
        EXPECT_EQ(m_frame->m_nAutScrollVar, c.to);
    }
    Forms().CloseAllForms();
    m_frame->m_nCurrentUser = 4;
    Run("ClickAutorization");
    EXPECT_EQ(PlayerList()->m_nSelected, 4);
    EXPECT_EQ(m_frame->m_nAutScrollVar, 152);
}

// The options change the volumes and the brightness within their limits, are previewed while
// the form is open and survive a restart once the form is left.
TEST_F(MenuFixture, OptionsChangeWithinTheirLimitsAndAreKept) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    Run("ClickOptions");
    EXPECT_EQ(Top(), "OptionsForm.frm");
    const struct {
        const char* command;
        int32_t CRV_GameMainFrame::*value;
        int32_t from, to;
    } cases[] = {
        {"IncSound", &CRV_GameMainFrame::m_nSoundVolume, 95, 100},
        {"IncSound", &CRV_GameMainFrame::m_nSoundVolume, 100, 100},
        {"DecSound", &CRV_GameMainFrame::m_nSoundVolume, 5, 0},
        {"DecMusic", &CRV_GameMainFrame::m_nMusicVolume, 80, 70},
        {"IncMusic", &CRV_GameMainFrame::m_nMusicVolume, 100, 100},
        {"IncMusic", &CRV_GameMainFrame::m_nMusicVolume, 95, 100},
        {"DecMusic", &CRV_GameMainFrame::m_nMusicVolume, 5, 0},
        {"IncBrightness", &CRV_GameMainFrame::m_nBrightness, 9950, 10000},
        {"DecBrightness", &CRV_GameMainFrame::m_nBrightness, 2050, 2000},
        {"DecBrightness", &CRV_GameMainFrame::m_nBrightness, 5000, 4900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::to_string(c.from));
        m_frame->*c.value = c.from;
        Run(c.command);
        EXPECT_EQ(m_frame->*c.value, c.to);
    }
    m_frame->m_nSoundVolume = 30;
    m_frame->m_nMusicVolume = 60;
    EXPECT_TRUE(MusicQueued("Interface.wav")) << "the menu's music";
    Run("CheckEnableMusic");
    EXPECT_EQ(m_frame->m_bEnableMusic, 0);
    EXPECT_FALSE(m_frame->GetSoundServer()->IsMusicEnabled());
    Run("CheckEnableSound");
    Run("CheckEnableSound");
    EXPECT_EQ(m_frame->m_bEnableSound, 1);
    Run("ExitOptions");
    EXPECT_EQ(Top(), "MainScreen.frm");

    StartGame();
    EXPECT_EQ(m_frame->m_nSoundVolume, 30);
    EXPECT_EQ(m_frame->m_nBrightness, 4900);
    // A run without a sound device shows sound and music off, but leaving its options does not
    // store that: the next run with a device has the player's own switches.
    m_frame->m_bEnableMusic = 1;
    Run("ExitOptions");
    plat::SetAudioDeviceFactory([](const plat::AudioFormat&) { return nullptr; });
    StartGame();
    EXPECT_EQ(m_frame->m_bIsSoundCard, 0);
    EXPECT_EQ(m_frame->m_bEnableMusic, 0);
    m_frame->m_nSoundVolume = 30;
    Run("ExitOptions");
    plat::SetAudioDeviceFactory([](const plat::AudioFormat&) {
        return std::make_shared<plat::ManualAudioDevice>(plat::AudioFormat{1, 8000, 16});
    });
    StartGame();
    EXPECT_EQ(m_frame->m_bEnableMusic, 1);
    m_frame->m_bEnableMusic = 0;
    Run("ExitOptions");
    StartGame();
    EXPECT_EQ(m_frame->m_nSoundVolume, 30);
    EXPECT_EQ(m_frame->m_nMusicVolume, 60);
    EXPECT_EQ(m_frame->m_nBrightness, 4900);
    EXPECT_EQ(m_frame->m_bEnableMusic, 0);
    EXPECT_EQ(m_frame->m_bEnableSound, 1);
}

// While the options are on top, a playing sound and the music follow their sliders at once; once
// the options are left, moving the values no longer reaches them.
TEST_F(MenuFixture, TheOptionsPreviewTheVolumesWhileTheyAreOpen) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    Run("ClickOptions");
    ASSERT_EQ(Top(), "OptionsForm.frm");
    CRV_SoundServer& sound = *m_frame->GetSoundServer();
    const ResourceID hum = Names().GetIDByName("Hum.wav");
    sound.PlayByID(hum, 0, nullptr, 100);
    const CRV_Sound* effect = SoundOnChannels(1, CRV_SoundServer::kChannelCount - 1, hum);
    ASSERT_NE(effect, nullptr);
    const CRV_Sound* music = nullptr;
    for (int i = 0; i < sound.GetChannelCount(0) && !music; ++i)
        music = sound.GetChannelSound(0, i);
    ASSERT_NE(music, nullptr) << "the menu's music";

    for (int percent : {30, 0, 100}) {
        SCOPED_TRACE(percent);
        m_frame->m_nSoundVolume = percent;
        m_frame->m_nMusicVolume = 100 - percent;
        m_frame->Update(1, 10);
        EXPECT_EQ(effect->GetCategoryVolume(), CRV_SoundServer::VolumeFromPercent(percent));
        EXPECT_EQ(music->GetCategoryVolume(), CRV_SoundServer::VolumeFromPercent(100 - percent));
    }
    Run("ExitOptions");
    m_frame->m_nSoundVolume = 40;
    m_frame->Update(1, 10);
    EXPECT_EQ(effect->GetCategoryVolume(), CRV_SoundServer::VolumeFromPercent(100));
}

// The sound switch of the options silences the effects at once and lets them play again.
TEST_F(MenuFixture, TheSoundSwitchSilencesTheEffects) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    Run("ClickOptions");
    CRV_SoundServer& sound = *m_frame->GetSoundServer();
    const ResourceID hum = Names().GetIDByName("Hum.wav");
    for (const uint8_t on : {0, 1}) {
        SCOPED_TRACE(on ? "switched on again" : "switched off");
        Run("CheckEnableSound");
        EXPECT_EQ(m_frame->m_bEnableSound, on);
        sound.StopEffects();
        sound.PlayByID(hum, 0, nullptr, 100);
        EXPECT_EQ(SoundOnChannels(1, CRV_SoundServer::kChannelCount - 1, hum) != nullptr, on != 0);
    }
}

// The volumes the player set are heard from the next start on, before the options are opened.
TEST_F(MenuFixture, TheStoredVolumesAreHeardFromTheStart) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    Run("ClickOptions");
    m_frame->m_nSoundVolume = 30;
    m_frame->m_nMusicVolume = 60;
    Run("ExitOptions");

    StartGame();
    ToMainMenu();
    CRV_SoundServer& sound = *m_frame->GetSoundServer();
    const CRV_Sound* music = nullptr;
    for (int i = 0; i < sound.GetChannelCount(0) && !music; ++i)
        music = sound.GetChannelSound(0, i);
    ASSERT_NE(music, nullptr) << "the menu's music";
    EXPECT_EQ(music->GetCategoryVolume(), CRV_SoundServer::VolumeFromPercent(60));
    const ResourceID hum = Names().GetIDByName("Hum.wav");
    sound.PlayByID(hum, 0, nullptr, 100);
    const CRV_Sound* effect = SoundOnChannels(1, CRV_SoundServer::kChannelCount - 1, hum);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetCategoryVolume(), CRV_SoundServer::VolumeFromPercent(30));
}

// Help opens over the main menu at its first page, and each page's button turns to that page,
// the fifth included, in place of the page shown.
TEST_F(MenuFixture, HelpTurnsToEachOfItsFivePages) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    Run("ShowAbout");
    Run("ClickHelp");
    EXPECT_EQ(Top(), "Help1.frm");
    ASSERT_EQ(Forms().GetDepth(), 2) << "the main menu and the help, nothing else";
    for (const char* page : {"5", "3", "1", "4", "2"}) {
        SCOPED_TRACE(page);
        Run((std::string("ShowHelp") + page).c_str());
        EXPECT_EQ(Top(), std::string("Help") + page + ".frm");
        EXPECT_EQ(Forms().GetDepth(), 2);
    }
}

// A screen's music file missing from the program folder: each change to that music says so in the
// log, by name, and the menus and the game go on without it.
TEST_F(MenuFixture, AMissingMusicFileIsLoggedAndTheGameGoesOn) {
    for (const char* music : {"Interface.wav", "Arcade.wav"})
        std::filesystem::remove(m_dir / (std::string("Resource/Music/") + music));
    auto warning = [](RV_ScreenMusic music) {
        return "WARNING: sound file not found: " + RV_ScreenMusicPath(music) + "\n";
    };
    ToMainMenu();
    EXPECT_EQ(Top(), "EditName.frm");
    EXPECT_EQ(Count(Log(), warning(RV_ScreenMusic::Interface)), 1u);
    EXPECT_FALSE(MusicQueued("Interface.wav"));
    Type("Anna");
    Run("ClickOkEditName");
    Run("CheckEnableMusic");
    Run("CheckEnableMusic"); // music on again: the menu's music is asked for once more
    EXPECT_EQ(m_frame->m_bEnableMusic, 1);
    EXPECT_EQ(Count(Log(), warning(RV_ScreenMusic::Interface)), 2u);

    m_frame->m_nMode = RV_GameMode::Arcade;
    Run("StartStage2");
    EXPECT_EQ(m_frame->CurrentLevelID(), Names().GetIDByName("a_Levels07.lvl"));
    EXPECT_EQ(Count(Log(), warning(RV_ScreenMusic::Arcade)), 1u);
    EXPECT_EQ(m_frame->GetSoundServer()->GetChannelCount(0), 0);
    m_frame->Update(1, 10);
    // A file that is there still plays.
    m_frame->m_nMode = RV_GameMode::Strategy;
    Run("StartStage1");
    EXPECT_TRUE(MusicQueued("Strategy.wav"));
    EXPECT_EQ(Count(Log(), "WARNING: sound file not found: "), 3u);
}

// A mode continues where the player left it or offers its stages; a stage starts at its first
// level; leaving a game with a score puts the result into the mode's hall.
TEST_F(MenuFixture, StagesStartAndAFinishedGameEntersTheHall) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    CRV_UserRecord* record = RV_CurrentRecord(*m_frame);
    ASSERT_NE(record, nullptr);

    const struct {
        const char* command;
        int32_t CRV_UserRecord::*index;
        int32_t saved;
        const char* form;
        int32_t levelNumber;
    } modes[] = {
        {"StartStrategy", &CRV_UserRecord::nStrategyLevel, 0, "SelectStrategyStage.frm", -1},
        {"StartStrategy", &CRV_UserRecord::nStrategyLevel, 5, "ContinueGame.frm", 6},
        {"StartPuzzle", &CRV_UserRecord::nPuzzleLevel, 0, "SelectPuzzleStage.frm", -1},
        {"StartArcade", &CRV_UserRecord::nArcadeLevel, 3, "ContinueGame.frm", 4},
    };
    for (const auto& c : modes) {
        SCOPED_TRACE(std::string(c.command) + " at " + std::to_string(c.saved));
        Forms().CloseAllForms();
        m_frame->m_nLevelNumber = -1;
        record->*c.index = c.saved;
        Run(c.command);
        EXPECT_EQ(Top(), c.form);
        EXPECT_EQ(m_frame->m_nLevelNumber, c.levelNumber);
    }
    record->nStrategyLevel = record->nArcadeLevel = 0;

    // Stage 2 of Arcade: the seventh Arcade level, with a fresh score.
    m_frame->m_nMode = RV_GameMode::Arcade;
    m_frame->m_nGameScore = 99;
    Run("StartStage2");
    EXPECT_EQ(m_frame->CurrentLevelID(), Names().GetIDByName("a_Levels07.lvl"));
    EXPECT_EQ(m_frame->m_nGameScore, 0);
    EXPECT_EQ(record->nArcadeLevel, 6);
    EXPECT_NE(Log().find("INFO: Start Stage 2 (Arcade)\n"), std::string::npos);
    EXPECT_TRUE(MusicQueued("Arcade.wav")) << "the Arcade music follows on channel 0";

    // A Strategy game left with 500 points at level index 4: the hall opens with the result on
    // top, and leaving it keeps the file.
    m_frame->m_nMode = RV_GameMode::Strategy;
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel + 4, false);
    Run("ClickStartLevel");
    m_frame->m_nGameScore = 500;
    m_frame->GetInputState()->SetKey(27, 1);
    m_frame->Update(1, 10);
    EXPECT_EQ(Top(), "ExitToMainMenu.frm") << "Escape asks first";
    EXPECT_EQ(m_frame->m_bExitQuestion, 1);
    Run("ExitToMainMenu");
    EXPECT_EQ(m_frame->m_bInsertIntoHall, 1);
    m_frame->Update(1, 10);
    EXPECT_EQ(m_frame->m_bInsertIntoHall, 0);
    EXPECT_EQ(Top(), "StrategyHallofFame.frm");
    EXPECT_EQ(m_frame->m_HallLevel[0], 5);
    EXPECT_EQ(m_frame->m_HallScore[0], 500);
    EXPECT_STREQ(m_frame->m_HallName[0], "Anna");
    EXPECT_EQ(m_frame->m_HallOld[0], 0);
    EXPECT_EQ(m_frame->m_HallOld[1], 1);
    EXPECT_EQ(m_frame->m_bShowPost, 1);
    Run("ExitStrategyHOF");
    EXPECT_EQ(m_frame->m_bShowPost, 0);
    EXPECT_EQ(std::filesystem::file_size(m_dir / "data/Strategy.hof"), 1360u);

    // Browsing the hall later reads the file back.
    std::memset(m_frame->m_HallScore, 0, sizeof m_frame->m_HallScore);
    Run("ClickStrategyHOF");
    Forms().Update(1);
    EXPECT_EQ(m_frame->m_HallScore[0], 500);
    EXPECT_EQ(m_frame->m_HallOld[0], 1);

    // Leaving a Strategy game with no points opens no hall.
    Forms().CloseAllForms();
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
    m_frame->m_nGameScore = 0;
    Run("ExitToMainMenu");
    m_frame->Update(1, 10);
    EXPECT_EQ(Top(), "MainScreen.frm");
}

TEST_F(MenuFixture, PauseAndTheExitQuestionInAGameLevel) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
    // Before play begins the pause key changes nothing.
    m_frame->GetInputState()->SetKey('p', 1);
    m_frame->Update(1, 10);
    EXPECT_EQ(g_bPaused, 1);
    EXPECT_EQ(m_frame->m_bLevelStartPending, 1);
    Run("ClickStartLevel");
    EXPECT_EQ(g_bPaused, 0);
    m_frame->GetInputState()->SetKey('P', 1);
    m_frame->Update(1, 10);
    EXPECT_EQ(g_bPaused, 1);
    m_frame->Update(1, 10);
    EXPECT_EQ(Top(), "PauseForm.frm");
    Run("PauseLevel");
    m_frame->Update(1, 10);
    EXPECT_EQ(g_bPaused, 0);
    EXPECT_EQ(Top(), "none");

    Run("ShowDialogExit");
    EXPECT_EQ(Top(), "ExitToMainMenu.frm");
    Run("ClickNoExitToMainMenu");
    EXPECT_EQ(Top(), "none");
    EXPECT_EQ(m_frame->m_bExitQuestion, 0);
    // A lost level asks nothing.
    m_frame->m_bLevelLost = 1;
    Run("ShowDialogExit");
    EXPECT_EQ(Top(), "none");
}

TEST_F(MenuFixture, RestartNextLevelAndContinueTakeThePlayerWhereTheySay) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    CRV_UserRecord* record = RV_CurrentRecord(*m_frame);
    ASSERT_NE(record, nullptr);
    const ResourceID first = m_frame->m_idFirstStrategyLevel;
    m_frame->m_nMode = RV_GameMode::Strategy;

    // Restarting a level gives back the points made in it and starts it over.
    m_frame->m_nGameScore = 120;
    m_frame->LoadLevel(first + 1, false);
    Run("ClickStartLevel");
    m_frame->m_nGameScore = 450;
    Run("RestartLevel");
    EXPECT_EQ(m_frame->m_nGameScore, 120);
    EXPECT_EQ(m_frame->CurrentLevelID(), first + 1);
    EXPECT_EQ(m_frame->m_bLevelStartPending, 1) << "the level waits for its start again";

    // The next level is the one after it, with the score kept.
    m_frame->m_nGameScore = 300;
    Run("ClickNextLevel");
    EXPECT_EQ(m_frame->CurrentLevelID(), first + 2);
    EXPECT_EQ(m_frame->m_nGameScore, 300);

    // Continuing a saved game opens the saved level of the mode.
    for (auto mode : {RV_GameMode::Strategy, RV_GameMode::Arcade}) {
        SCOPED_TRACE(int(mode));
        m_frame->m_nMode = mode;
        record->nStrategyLevel = 3;
        record->nArcadeLevel = 2;
        Forms().CloseAllForms();
        Run("continueYes");
        EXPECT_EQ(m_frame->CurrentLevelID(), mode == RV_GameMode::Strategy
                                                 ? first + 3
                                                 : m_frame->m_idFirstArcadeLevel + 2);
    }
}

// A won level opens its end form: the statistics after most levels, the end of the mode after
// the last Strategy and the last Arcade level, the puzzle's own form after a puzzle.
TEST_F(MenuFixture, AWonLevelOpensItsModesEndForm) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    struct Case {
        RV_GameMode mode;
        ResourceID CRV_GameMainFrame::*first;
        int index;
        const char* form;
    };
    const Case cases[] = {
        {RV_GameMode::Strategy, &CRV_GameMainFrame::m_idFirstStrategyLevel, 0, "StatisticForm.frm"},
        {RV_GameMode::Strategy, &CRV_GameMainFrame::m_idFirstStrategyLevel, 58, "StatisticForm.frm"},
        {RV_GameMode::Strategy, &CRV_GameMainFrame::m_idFirstStrategyLevel, 59, "EndLevelsFormS.frm"},
        {RV_GameMode::Arcade, &CRV_GameMainFrame::m_idFirstArcadeLevel, 58, "StatisticForm.frm"},
        {RV_GameMode::Arcade, &CRV_GameMainFrame::m_idFirstArcadeLevel, 59, "EndLevelsFormA.frm"},
        {RV_GameMode::Puzzle, &CRV_GameMainFrame::m_idFirstPuzzleLevel, 0, "EndPuzzle.frm"},
        {RV_GameMode::Puzzle, &CRV_GameMainFrame::m_idFirstPuzzleLevel, 29, "EndPuzzle.frm"},
        // The puzzles' own ending covers their first thirty levels; later ones end as the others.
        {RV_GameMode::Puzzle, &CRV_GameMainFrame::m_idFirstPuzzleLevel, 30, "StatisticForm.frm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form + std::string(" after level ") + std::to_string(c.index + 1));
        m_frame->m_nMode = c.mode;
        m_frame->LoadLevel(m_frame->*c.first + ResourceID(c.index), false);
        Run("ClickStartLevel");
        m_frame->m_bLevelWon = 1;
        g_fEndSequenceMs = 0;
        for (int i = 0; i < 40 && !m_frame->m_bEndFormShown; ++i)
            m_frame->Update(1, 50);
        EXPECT_EQ(m_frame->m_bEndFormShown, 1);
        EXPECT_EQ(Top(), c.form);
    }
}

TEST_F(MenuFixture, APausedLevelStandsStillItsClocksIncluded) {
    PlayFirstStrategyLevel();
    // A body of our own, moving sideways, shows whether the physics steps.
    plat::physics::World& world = *m_frame->m_pNewtonWorld;
    plat::physics::Body* probe = world.CreateBody(plat::physics::Shape::Sphere(1));
    probe->SetMassMatrix(1, 1, 1, 1);
    probe->SetVelocity({100, 0, 0});
    const float levelTime = m_frame->m_fLevelTime, totalTime = m_frame->m_fTotalGameTime;
    float x = probe->GetPosition().x;
    for (int i = 0; i < 10; ++i)
        m_frame->Update(1, 20);
    EXPECT_GT(probe->GetPosition().x, x + 5) << "a running level moves";
    EXPECT_NEAR(m_frame->m_fLevelTime, levelTime + 0.2f, 1e-4);
    EXPECT_NEAR(m_frame->m_fTotalGameTime, totalTime + 0.2f, 1e-4);

    Run("PauseLevel");
    ASSERT_EQ(g_bPaused, 1);
    x = probe->GetPosition().x;
    for (int i = 0; i < 10; ++i)
        m_frame->Update(1, 20);
    EXPECT_FLOAT_EQ(probe->GetPosition().x, x);
    EXPECT_NEAR(m_frame->m_fLevelTime, levelTime + 0.2f, 1e-4);
    EXPECT_NEAR(m_frame->m_fTotalGameTime, totalTime + 0.2f, 1e-4);
    ASSERT_NE(m_frame->GetSoundServer(), nullptr);
    EXPECT_TRUE(m_frame->GetSoundServer()->IsAllPaused()) << "the sounds pause with the level";

    // The exit question stops it the same way; answering no lets it go on.
    Run("PauseLevel");
    Run("ShowDialogExit");
    ASSERT_EQ(Top(), "ExitToMainMenu.frm");
    x = probe->GetPosition().x;
    m_frame->Update(1, 20);
    EXPECT_FLOAT_EQ(probe->GetPosition().x, x);
    EXPECT_NEAR(m_frame->m_fTotalGameTime, totalTime + 0.2f, 1e-4);
    Run("ClickNoExitToMainMenu");
    for (int i = 0; i < 10; ++i)
        m_frame->Update(1, 20);
    EXPECT_GT(probe->GetPosition().x, x + 5);
    EXPECT_NEAR(m_frame->m_fTotalGameTime, totalTime + 0.4f, 1e-4);
    EXPECT_FALSE(m_frame->GetSoundServer()->IsAllPaused());
    world.DestroyBody(probe);
}

// The clocks the forms show read the time played: the level's from its start, the total over
// the player's earlier games too.
TEST_F(MenuFixture, TheClockTextsReadTheTimePlayed) {
    PlayFirstStrategyLevel();
    m_frame->m_fTotalGameTime = 3600;
    for (int i = 0; i < 130; ++i)
        m_frame->Update(1, 500);
    EXPECT_STREQ(m_frame->m_szLevelTime, "01:05");
    EXPECT_STREQ(m_frame->m_szTotalGameTime, "01:01:05");
}

TEST_F(MenuFixture, EscapeOnTheMainMenuAsksNothing) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    const std::string top = Top();
    m_frame->GetInputState()->SetKey(27, 1);
    m_frame->Update(1, 10);
    EXPECT_EQ(m_frame->m_bExitQuestion, 0);
    EXPECT_EQ(Top(), top);
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idMainMenuLevel);
}

TEST_F(MenuFixture, EachLevelReachedIsKeptWithItsStageAndScore) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    CRV_UserRecord* record = RV_CurrentRecord(*m_frame);
    ASSERT_NE(record, nullptr);
    struct Case {
        const char* name;
        ResourceID first;
        int32_t CRV_UserRecord::*level;
        int32_t CRV_UserRecord::*score; // null: the mode keeps no score
        uint8_t* stages;
    };
    const Case cases[] = {
        {"Strategy", m_frame->m_idFirstStrategyLevel, &CRV_UserRecord::nStrategyLevel,
         &CRV_UserRecord::nStrategyScore, record->bStrategyStage},
        {"Arcade", m_frame->m_idFirstArcadeLevel, &CRV_UserRecord::nArcadeLevel,
         &CRV_UserRecord::nArcadeScore, record->bArcadeStage},
        {"Puzzle", m_frame->m_idFirstPuzzleLevel, &CRV_UserRecord::nPuzzleLevel, nullptr,
         record->bPuzzleStage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(record->bStrategyStage, 0, sizeof record->bStrategyStage);
        std::memset(record->bArcadeStage, 0, sizeof record->bArcadeStage);
        std::memset(record->bPuzzleStage, 0, sizeof record->bPuzzleStage);
        record->nStrategyScore = record->nArcadeScore = 0;
        m_frame->m_nGameScore = 777;
        // The seventh level opens the second stage.
        m_frame->LoadLevel(c.first + 6, false);
        EXPECT_EQ(record->*c.level, 6);
        if (c.score) {
            EXPECT_EQ(record->*c.score, 777);
        }
        EXPECT_EQ(c.stages[0], 0);
        EXPECT_EQ(c.stages[1], 1);
        EXPECT_EQ(c.stages[2], 0);
        int opened = 0;
        for (const uint8_t* s : {record->bStrategyStage, record->bArcadeStage, record->bPuzzleStage})
            for (int i = 0; i < kRV_StageCount; ++i)
                opened += s[i];
        EXPECT_EQ(opened, 1) << "no other mode's stage opens";
    }
    EXPECT_EQ(record->nStrategyScore, 0) << "the other modes leave the Strategy score alone";
}

// The level a player reached is stored as it starts: the next run continues there, with the
// score, and offers the stage an earlier level of the run opened.
TEST_F(MenuFixture, ALevelReachedIsWhereTheNextRunContinues) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    Run("CloseAutorization");
    m_frame->m_nMode = RV_GameMode::Arcade;
    m_frame->m_nGameScore = 300;
    m_frame->LoadLevel(m_frame->m_idFirstArcadeLevel + 12, false);
    m_frame->m_nGameScore = 450;
    m_frame->LoadLevel(m_frame->m_idFirstArcadeLevel + 13, false);

    StartGame();
    ToMainMenu();
    Run("StartArcade");
    EXPECT_EQ(Top(), "ContinueGame.frm");
    EXPECT_EQ(m_frame->m_nGameScore, 450);
    EXPECT_EQ(m_frame->m_bStageEnabled[2], 1) << "level 13 opened the third stage";
    Run("continueYes");
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idFirstArcadeLevel + 13);
}

namespace {

// The game on a pack whose player list form lost its list box.
class NoPlayerListFixture : public MenuFixture {
protected:
    const std::string& Pack() override {
        static const std::string pack = MenuPack(false);
        return pack;
    }
};

} // namespace

// Without its list box the player list still lets a player be added, chosen and deleted.
TEST_F(NoPlayerListFixture, PlayersAreKeptWithoutTheList) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    AddPlayer("Boris");
    EXPECT_EQ(PlayerNames(), std::vector<std::string>({"Anna", "Boris"}));
    EXPECT_EQ(m_frame->m_nCurrentUser, 1);
    Run("CloseAutorization");
    Run("ClickAutorization");
    EXPECT_EQ(Top(), "Autorization.frm");
    Run("DeletePlayer");
    Run("ClickYesDeleteUser");
    EXPECT_EQ(PlayerNames(), std::vector<std::string>({"Anna"}));
    EXPECT_EQ(m_frame->m_nCurrentUser, 0);
}

namespace {

// The same game on the demo content.
class DemoMenuFixture : public MenuFixture {
protected:
    const std::string& Pack() override {
        static const std::string pack =
            content::BuildPack(content::LoadDescription(VELMORIN_DEMO_DESCRIPTION).content);
        return pack;
    }
};

} // namespace

// Every form the commands and the screen flow open is in the demo, with the first child the
// commands reach for, and every command its controls name has a handler.
TEST_F(DemoMenuFixture, TheDemoHoldsEveryFormTheCommandsOpenAndEveryCommandItNames) {
    const char* const kForms[] = {
        "MainScreen.frm", "QuitForm.frm", "Autorization.frm", "EditName.frm", "NameExist.frm",
        "DeleteUserForm.frm", "NewGameForm.frm", "ContinueGame.frm", "SelectStrategyStage.frm",
        "SelectPuzzleStage.frm", "SelectArcadeStage.frm", "OptionsForm.frm", "HallOfFame.frm",
        "StrategyHallofFame.frm", "PuzzleHallofFame.frm", "ArcadeHallofFame.frm", "PauseForm.frm",
        "ExitToMainMenu.frm", "Help1.frm", "Help2.frm", "Help3.frm", "Help4.frm", "Help5.frm",
        "About.frm", "StatisticForm.frm", "EndPuzzle.frm", "EndLevelsFormS.frm",
        "EndLevelsFormA.frm"};
    CRV_CommandServer& commands = *m_frame->GetCommandServer();
    auto checkCommand = [&](const char* form, ResourceID id) {
        if (id == RV_NONE_ID)
            return;
        const char* name = Names().GetName(id);
        EXPECT_TRUE(commands.GetHandler(id)) << form << " names " << (name ? name : "?");
    };
    for (const char* name : kForms) {
        SCOPED_TRACE(name);
        Forms().CloseAllForms();
        CRV_Form* form = Forms().ShowForm(Names().GetIDByName(name), false, false);
        ASSERT_NE(form, nullptr);
        std::vector<CRV_Control*> controls = {form};
        for (int i = 0; i < form->GetChildCount(); ++i)
            controls.push_back(form->GetChild(i));
        for (CRV_Control* c : controls) {
            for (int word : {CRV_Control::W_ENTER_COMMAND, CRV_Control::W_LEAVE_COMMAND,
                             CRV_Control::W_PRESS_COMMAND, CRV_Control::W_CLICK_COMMAND})
                checkCommand(name, c->CommandID(word));
            if (dynamic_cast<CRV_EditBox*>(c))
                for (int word : {int(CRV_EditBox::W_ENTER_KEY), int(CRV_EditBox::W_ESCAPE_KEY)})
                    checkCommand(name, c->CommandID(word));
            if (dynamic_cast<CRV_ListBox*>(c))
                checkCommand(name, c->CommandID(CRV_ListBox::W_DOUBLE_CLICK));
        }
        for (int word : {int(CRV_Form::W_ENTER_KEY), int(CRV_Form::W_ESCAPE_KEY)})
            checkCommand(name, form->CommandID(word));
    }
    Forms().CloseAllForms();
    auto* list = dynamic_cast<CRV_ListBox*>(
        Forms().ShowForm(Names().GetIDByName("Autorization.frm"), false, false)->GetChild(0));
    ASSERT_NE(list, nullptr) << "the player list is the first child";
    EXPECT_NE(list->m_pListVar, nullptr) << "bound to the player names";
    auto* box = dynamic_cast<CRV_EditBox*>(
        Forms().ShowForm(Names().GetIDByName("EditName.frm"), true, false)->GetChild(0));
    ASSERT_NE(box, nullptr) << "the name box is the first child";
    EXPECT_EQ(box->m_pTextVar, m_frame->m_szCurrentUser);
}

// A first player on the demo: the name typed into the editor, the list closed, a Puzzle stage
// started and left: the result stands in the Puzzle hall.
TEST_F(DemoMenuFixture, TheFirstPuzzleHasItsOwnStartForm) {
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    m_frame->LoadLevel(m_frame->m_idFirstPuzzleLevel, false);
    EXPECT_EQ(Top(), "StartLevelFormP1.frm");
    m_frame->LoadLevel(m_frame->m_idFirstPuzzleLevel + 1, false);
    EXPECT_EQ(Top(), "StartLevelFormP.frm");
}

TEST_F(DemoMenuFixture, AFirstPlayerPlaysAndEntersTheHall) {
    ToMainMenu();
    EXPECT_EQ(Top(), "EditName.frm");
    Type("Olga");
    Run("ClickOkEditName");
    ASSERT_EQ(Top(), "Autorization.frm");
    Run("CloseAutorization");
    EXPECT_EQ(Top(), "MainScreen.frm");
    Run("ClickNewGame");
    EXPECT_EQ(Top(), "NewGameForm.frm");
    Run("StartPuzzle");
    EXPECT_EQ(Top(), "SelectPuzzleStage.frm");
    Run("StartStage1");
    EXPECT_EQ(m_frame->CurrentLevelID(), m_frame->m_idFirstPuzzleLevel);
    Run("ClickStartLevel");
    Run("ShowDialogExit");
    EXPECT_EQ(Top(), "ExitToMainMenu.frm");
    Run("ExitToMainMenu");
    m_frame->Update(1, 10);
    EXPECT_EQ(Top(), "PuzzleHallofFame.frm");
    EXPECT_STREQ(m_frame->m_HallName[0], "Olga");
    EXPECT_EQ(m_frame->m_HallLevel[0], 1);
}

// Each end form over the field is one clean box: inside the field's golden rim, not on it, and its
// score line centred in it; and Escape on the pause form puts the
// leave question in the pause form's place instead of on top of it, the pause form coming back
// after a No.
TEST_F(DemoMenuFixture, FormsOverTheFieldStandAloneAndCentreTheScore) {
    // The field's inner edges; its rim lies outside them.
    constexpr int kFieldRimBottom = 150, kFieldBottom = 573, kFieldLeft = 160, kFieldRight = 640;
    ToMainMenu();
    Type("Anna");
    Run("ClickOkEditName");
    struct Case {
        ResourceID CRV_GameMainFrame::*first;
        int index;
        const char* form;
    };
    const Case cases[] = {
        {&CRV_GameMainFrame::m_idFirstStrategyLevel, 0, "StatisticForm.frm"},
        {&CRV_GameMainFrame::m_idFirstStrategyLevel, 59, "EndLevelsFormS.frm"},
        {&CRV_GameMainFrame::m_idFirstArcadeLevel, 59, "EndLevelsFormA.frm"},
        {&CRV_GameMainFrame::m_idFirstPuzzleLevel, 0, "EndPuzzle.frm"},
    };
    CRV_TextServer* texts = m_frame->GetResourceServers()->GetTextServer();
    const std::string scoreHint = texts->GetText(Names().GetIDByName("GameScoreHint.msg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        m_frame->LoadLevel(m_frame->*c.first + ResourceID(c.index), false);
        Run("ClickStartLevel");
        m_frame->m_nGameScore = 165;
        m_frame->m_bLevelWon = 1;
        g_fEndSequenceMs = 0;
        // The balls left are cashed in, one at a time, before the form opens.
        for (int i = 0; i < 1000 && !m_frame->m_bEndFormShown; ++i)
            m_frame->Update(1, 50);
        ASSERT_EQ(Top(), c.form);
        CRV_Form* form = Forms().GetTopForm();
        const plat::Vec3 at = form->GetAbsolutePosition();
        EXPECT_GT(int(at.y), kFieldRimBottom) << "the box lies on the field's rim";
        EXPECT_LT(int(at.y) + *form->GetHeight(), kFieldBottom);
        EXPECT_GT(int(at.x), kFieldLeft) << "the box lies on the field's left rim";
        EXPECT_LT(int(at.x) + *form->GetWidth(), kFieldRight) << "on its right rim";
        if (std::string(c.form) == "EndPuzzle.frm")
            continue; // a solved puzzle scores nothing and says so in words
        const CRV_StringLabel* line = nullptr;
        for (int i = 0; i < form->GetChildCount(); ++i)
            if (auto* label = dynamic_cast<CRV_StringLabel*>(form->GetChild(i)))
                line = label;
        ASSERT_NE(line, nullptr) << "no score line";
        ASSERT_NE(line->m_pStringVar, nullptr);
        EXPECT_EQ(std::string(line->m_pStringVar),
                  scoreHint + " " + std::to_string(m_frame->m_nGameScore));
        EXPECT_GE(m_frame->m_nGameScore, 165);
        auto* box = const_cast<CRV_StringLabel*>(line);
        EXPECT_EQ(box->GetBlockInt(CRV_StringLabel::W_HALIGN), 1) << "centred";
        EXPECT_EQ(int(box->GetPosition().x) * 2 + *box->GetWidth(), *form->GetWidth())
            << "the line's box is the form's middle";
    }

    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel + 1, false);
    Run("ClickStartLevel");
    m_frame->GetInputState()->SetKey('p', 1);
    m_frame->Update(1, 10);
    m_frame->Update(1, 10);
    ASSERT_EQ(Top(), "PauseForm.frm");
    m_frame->GetInputState()->SetKey(27, 1);
    m_frame->Update(1, 10);
    m_frame->Update(1, 10);
    EXPECT_EQ(Top(), "ExitToMainMenu.frm");
    EXPECT_EQ(OnStack("PauseForm.frm"), nullptr) << "two boxes one on the other";
    Run("ClickNoExitToMainMenu");
    m_frame->Update(1, 10);
    EXPECT_EQ(Top(), "PauseForm.frm") << "the game is still paused";
    EXPECT_EQ(g_bPaused, 1);
}

// A first start whose name editor is cancelled leaves an empty player list: its hint says to make
// a player, and its OK and its Escape both lead back to the editor; with a player the hint asks
// for a choice again, and once the last player is deleted it says to make one.
TEST_F(DemoMenuFixture, TheEmptyPlayerListLeadsToTheNameEditor) {
    CRV_TextServer* texts = m_frame->GetResourceServers()->GetTextServer();
    auto hint = [&]() -> std::string {
        CRV_Form* form = OnStack("Autorization.frm");
        const ResourceID id = Names().GetIDByName("PlayersHint.msg");
        for (int i = 0; form && i < form->GetChildCount(); ++i)
            if (auto* label = dynamic_cast<CRV_TextLabel*>(form->GetChild(i));
                label && label->GetBlockWord(CRV_TextLabel::W_MESSAGE) == id)
                return label->m_szText ? label->m_szText : "";
        return "no hint";
    };
    auto text = [&](const char* name) -> std::string {
        return texts->GetText(Names().GetIDByName(name));
    };
    ToMainMenu();
    ASSERT_EQ(Top(), "EditName.frm");
    struct Way {
        const char* name;
        std::function<void()> take;
    };
    const Way ways[] = {
        {"the OK button", [&] { Run("CloseAutorization"); }},
        {"the Escape key",
         [&] {
             m_frame->GetInputState()->SetKey(27, 1);
             m_frame->Update(1, 10);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Run("CloseTopForm"); // the editor's Cancel
        ASSERT_EQ(Top(), "Autorization.frm");
        EXPECT_EQ(hint(), text("PlayersHintEmpty.msg"));
        way.take();
        EXPECT_EQ(Top(), "EditName.frm");
        ASSERT_NE(Editor(), nullptr);
        EXPECT_TRUE(Editor()->m_bEditing) << "the player types at once";
        EXPECT_EQ(m_frame->m_bNewPlayer, 1);
    }
    Type("Anna");
    Run("ClickOkEditName");
    ASSERT_EQ(Top(), "Autorization.frm");
    EXPECT_EQ(hint(), text("PlayersHint.msg"));
    Run("DeletePlayer");
    Run("ClickYesDeleteUser");
    ASSERT_EQ(Top(), "Autorization.frm");
    EXPECT_EQ(hint(), text("PlayersHintEmpty.msg"));
    EXPECT_NE(text("PlayersHintEmpty.msg"), text("PlayersHint.msg"));
}

// The start form's greeting is drawn from the engine's one generator, so a seeded run greets the
// same way: Strategy levels take the first nineteen greetings, Arcade levels those from the 21st.
TEST_F(DemoMenuFixture, TheStartGreetingIsDrawnFromTheEngineGenerator) {
    CRV_TextServer* texts = m_frame->GetResourceServers()->GetTextServer();
    const ResourceID first = Names().GetIDByName("Greeting01.msg");
    ASSERT_NE(first, RV_NONE_ID);
    // A level whose start form shows a greeting (not the combo hint alone).
    constexpr uint32_t kComboHintAlone = 3;
    constexpr int kDrawsPerLoad = 256;
    auto greeted = [](const uint32_t (&table)[60]) {
        int i = 0;
        while (i < 59 && (table[i] & 0xFF) == kComboHintAlone)
            ++i;
        return ResourceID(i);
    };
    struct Case {
        const char* mode;
        ResourceID level;
        int drawn;
        int greeting; // offset from the first greeting
    };
    const Case cases[] = {
        {"Strategy", m_frame->m_idFirstStrategyLevel + greeted(m_frame->m_aStrategyLevelTable), 45,
         45 % 19},
        {"Arcade", m_frame->m_idFirstArcadeLevel + greeted(m_frame->m_aArcadeLevelTable), 11,
         20 + 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_frame->m_szLevelHint = nullptr;
        // The level's own objects draw from the generator too (the sky's twinkles), so every
        // draw of this load returns the scripted value.
        for (int k = 0; k < kDrawsPerLoad; ++k)
            plat::EngineRandom().Script({c.drawn});
        m_frame->LoadLevel(c.level, false);
        plat::EngineRandom().ClearScript();
        EXPECT_STREQ(m_frame->m_szLevelHint, texts->GetText(first + ResourceID(c.greeting)));
    }
    // A start form with the combo hint alone greets nobody.
    ASSERT_EQ(m_frame->m_aStrategyLevelTable[0] & 0xFF, kComboHintAlone);
    m_frame->m_szLevelHint = nullptr;
    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel, false);
    EXPECT_EQ(m_frame->m_szLevelHint, nullptr);
}

// A level's start form shows its texts where the form has room for them: the greeting form the
// greeting over the combo hint; the objects' form each object's description and picture side by
// side, the combo hint and the greeting.
TEST_F(DemoMenuFixture, TheStartFormsShowTheLevelsTextsInTheirPlaces) {
    CRV_TextServer& texts = *m_frame->GetResourceServers()->GetTextServer();
    auto text = [&](const std::string& name) { return texts.GetText(Names().GetIDByName(name.c_str())); };
    auto label = [&](int child) -> const char* {
        CRV_Form* f = Forms().GetTopForm();
        auto* l = f && child < f->GetChildCount() ? dynamic_cast<CRV_TextLabel*>(f->GetChild(child))
                                                  : nullptr;
        return l ? l->m_szText : "(no label)";
    };
    auto numbered = [](const char* pattern, unsigned n) {
        char name[32];
        std::snprintf(name, sizeof name, pattern, n);
        return std::string(name);
    };
    // The first Strategy level of each kind of start form.
    auto find = [&](auto&& wanted) {
        for (int i = 0; i < 60; ++i)
            if (wanted(m_frame->m_aStrategyLevelTable[i]))
                return i;
        return -1;
    };
    constexpr uint32_t kGreetingForm = 2, kComboHintAlone = 3, kPictured = 14;
    const int greeting = find([](uint32_t e) { return (e & 0xFF) == kGreetingForm; });
    const int objects = find([](uint32_t e) {
        const uint32_t a = (e >> 8) & 0xFF, b = (e >> 16) & 0xFF;
        return (e & 0xFF) != kGreetingForm && (e & 0xFF) != kComboHintAlone && a && b &&
               a < kPictured && b < kPictured && a != b;
    });
    ASSERT_GE(greeting, 0) << "the demo has a level with the greeting form";
    ASSERT_GE(objects, 0) << "the demo has a level with two pictured objects";

    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel + ResourceID(greeting), false);
    const uint32_t g = m_frame->m_aStrategyLevelTable[greeting];
    ASSERT_EQ(Top(), "StartLevelForm.frm");
    EXPECT_STREQ(label(3), m_frame->m_szLevelHint);
    EXPECT_STREQ(label(4), text(numbered("Combo%u.msg", g >> 24)));

    m_frame->LoadLevel(m_frame->m_idFirstStrategyLevel + ResourceID(objects), false);
    const uint32_t e = m_frame->m_aStrategyLevelTable[objects];
    const uint32_t first = (e >> 8) & 0xFF, second = (e >> 16) & 0xFF;
    ASSERT_EQ(Top(), "StartLevelForm2.frm");
    EXPECT_STREQ(label(3), text(numbered("Object%02u_def.msg", first)));
    EXPECT_STREQ(label(4), text(numbered("Combo%u.msg", e >> 24)));
    EXPECT_STREQ(label(5), text(numbered("Object%02u_def.msg", second)));
    EXPECT_STREQ(label(6), m_frame->m_szLevelHint);
    CRV_Form* form = Forms().GetTopForm();
    ASSERT_GT(form->GetChildCount(), 8);
    EXPECT_EQ(ResourceID(*form->GetChild(7)->GetTextureID()),
              Names().GetIDByName(numbered("Object%u.tex", first).c_str()));
    EXPECT_EQ(ResourceID(*form->GetChild(8)->GetTextureID()),
              Names().GetIDByName(numbered("Object%u.tex", second).c_str()));
}

// Every level's start form is there at once, at full strength: none fades in over the level.
TEST_F(DemoMenuFixture, EachStartFormAppearsAtOnce) {
    auto firstOfType = [](const uint32_t (&table)[60], auto&& wanted) {
        for (int i = 0; i < 60; ++i)
            if (wanted(table[i] & 0xFF))
                return ResourceID(i);
        return ResourceID(0);
    };
    constexpr uint32_t kGreetingForm = 2, kComboHintAlone = 3;
    auto is = [](uint32_t type) { return [type](uint32_t t) { return t == type; }; };
    auto objects = [](uint32_t t) { return t != kGreetingForm && t != kComboHintAlone; };
    const struct {
        const char* form;
        ResourceID level;
    } cases[] = {
        {"StartLevelForm1s.frm", m_frame->m_idFirstStrategyLevel +
                                     firstOfType(m_frame->m_aStrategyLevelTable, is(kComboHintAlone))},
        {"StartLevelForm1a.frm", m_frame->m_idFirstArcadeLevel +
                                     firstOfType(m_frame->m_aArcadeLevelTable, is(kComboHintAlone))},
        {"StartLevelForm.frm", m_frame->m_idFirstStrategyLevel +
                                   firstOfType(m_frame->m_aStrategyLevelTable, is(kGreetingForm))},
        {"StartLevelForm2.frm",
         m_frame->m_idFirstStrategyLevel + firstOfType(m_frame->m_aStrategyLevelTable, objects)},
        {"StartLevelFormP1.frm", m_frame->m_idFirstPuzzleLevel},
        {"StartLevelFormP.frm", m_frame->m_idFirstPuzzleLevel + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        m_frame->LoadLevel(c.level, false);
        ASSERT_EQ(Top(), c.form);
        const CRV_Form* form = Forms().GetTopForm();
        EXPECT_EQ(form->m_nFadeMode, FADE_NONE);
        EXPECT_EQ(form->m_fAlpha, float(form->m_nTargetAlpha));
    }
}

namespace {

// Plays the player on the sign-up form: keeps its texts and the boxes shown over it, and submits
// the scripted fields one after the other until the form ends.
class RecordingSignUpView final : public plat::SignUpView {
public:
    bool Run(const plat::SignUpTexts& texts, const std::vector<std::string>&, const std::string&,
             const std::function<plat::SignUpVerdict(const plat::SignUpFields&)>& onRegister)
        override {
        m_texts = texts;
        for (const plat::SignUpFields& f : m_script)
            if (const plat::SignUpVerdict v = onRegister(f); v != plat::SignUpVerdict::StayOpen)
                return v == plat::SignUpVerdict::Succeeded;
        return false;
    }
    void Inform(std::string_view caption, std::string_view text) override {
        m_boxes.push_back({std::string(caption), std::string(text)});
    }

    std::vector<plat::SignUpFields> m_script;
    plat::SignUpTexts m_texts;
    std::vector<std::pair<std::string, std::string>> m_boxes; // caption, text
};

} // namespace

// The online features on the demo, in Russian and in English: without a server every online
// button tells the player so in a box with a caption and a text; the sign-up form has every
// label, and its boxes name the field to fill in (the one place a text takes a value) and say how
// the sign-up went.
TEST_F(DemoMenuFixture, TheOnlineBoxesAndTheSignUpFormReadInBothLanguages) {
    std::map<std::string, std::string> captions; // by language
    for (const char* language : {"419", "409"}) {
        SCOPED_TRACE(language);
        RV_GetSignUpState() = {};
        std::ofstream(m_dir / "Language.dat", std::ios::binary) << language;
        StartGame();
        plat::RecordingDialogs dialogs;
        plat::ScopedService<plat::Dialogs> useDialogs(dialogs);
        RecordingSignUpView view;
        plat::ScopedService<plat::SignUpView> useView(view);
        auto readable = [](const std::string& text) {
            return !text.empty() && text.find("%s") == std::string::npos;
        };

        RV_MarkHallOld(*m_frame);
        m_frame->m_HallOld[0] = 0; // a result just entered the hall: the send button works
        const char* const kOnline[] = {"Worldwide", "MoreGames", "ShowRegistration",
                                       "SendResultsArcade"};
        for (const char* command : kOnline)
            Run(command);
        ASSERT_EQ(dialogs.m_calls.size(), std::size(kOnline));
        for (const plat::RecordingDialogs::Call& call : dialogs.m_calls) {
            EXPECT_TRUE(readable(call.caption)) << call.caption;
            EXPECT_TRUE(readable(call.text)) << call.text;
        }
        captions[language] = dialogs.m_calls[0].caption;

        LoopbackHttpServer server([](int fd, const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Send(fd, LoopbackHttpServer::Reply(200, "REGISTERED: 0 ok"));
            return true;
        });
        CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
        ASSERT_TRUE(key.Open());
        ASSERT_TRUE(key.WriteString(kRV_ServerSetting, server.Base().c_str()));
        view.m_script = {{"", "Last", "a@b.c", "", ""},
                         {"First", "Last", "nope", "", ""},
                         {"First", "Last", "me@x.org", "", ""}};
        ShowSignUpDialog(*m_frame, true);
        ASSERT_TRUE(key.WriteString(kRV_ServerSetting, ""));
        const plat::SignUpTexts& t = view.m_texts;
        for (const std::string* text :
             {&t.caption, &t.intro, &t.details, &t.explanation, &t.firstName, &t.lastName,
              &t.email, &t.city, &t.country, &t.registerNow, &t.doNotRegister})
            EXPECT_TRUE(readable(*text)) << *text;
        ASSERT_EQ(view.m_boxes.size(), 3u) << "two fields to fill in, then signed up";
        for (const auto& [caption, text] : view.m_boxes) {
            EXPECT_EQ(caption, t.caption);
            EXPECT_TRUE(readable(text)) << text;
        }
        EXPECT_NE(view.m_boxes[0].second.find(t.firstName), std::string::npos)
            << view.m_boxes[0].second;
        EXPECT_NE(view.m_boxes[1].second.find(t.email), std::string::npos)
            << view.m_boxes[1].second;
        EXPECT_TRUE(RV_GetSignUpState().bSignedUp);
        RV_GetSignUpState() = {};
    }
    EXPECT_NE(captions["419"], captions["409"]) << "each language has its own texts";
}
