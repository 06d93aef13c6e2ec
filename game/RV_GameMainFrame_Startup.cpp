// The main frame's start-up and shutdown: the language, the window geometry, the command line,
// the automat table, the servers in their fixed order, the nation lists and the logo level.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Timer.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_IOManager.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_Automat.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_ObjectList.h"
#include "Kernel/scene/RV_TriggerServer.h"
#include "Kernel/scene/RV_VariableTable.h"
#include "Kernel/sound/RV_MusicServer.h"
#include "Kernel/sound/RV_SoundServer.h"
#include "Kernel/sound/RV_SoundFlags.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_GameCommands.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_NameCheck.h"
#include "game/RV_Program.h"
#include "game/online/RV_SignUp.h"
#include "game/automats/RV_BallAutomat.h"
#include "game/automats/RV_EffectAutomats.h"
#include "game/automats/RV_InterfaceAutomats.h"
#include "game/automats/RV_SpawnAutomat.h"
#include "game/automats/RV_SpecialBallAutomats.h"
#include "game/level/RV_Level.h"
#include "game/players/RV_Players.h"
#include "game/physics/RV_BallHost.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/Files.h"

// Brings the game from nothing to its first running level. Init opens the resource pack first,
// because the automats, bound variables, servers and nation lists all find their entries through
// its name table; it then builds these parts one upon another, handing the earlier ones to the
// later as plain pointers. Start comes after Init: it loads the logo level, or one named on the
// command line, and then starts the timer whose callback drives the updates. Language, window size
// and arguments are worked out by separate functions, whose results must be in place before the
// step that reads them.
int32_t g_nLanguage = kLanguageEnglish;
std::string g_szPackPath;
std::vector<std::string> g_aProgramArgs;


namespace {

constexpr const char* kStartupModule = "RV_GameMainFrame_Child";
constexpr const char* kNationListsModule = "RV_GameMainFrame";
constexpr const char* kNationListsName = "CreateEnemyChekingData.dat";
constexpr size_t kSideNameSize = 512;
// Pointer arrays are sized in blocks of 16 entries.
constexpr int kUserArrayBlocks = 10; // room for 160 players
constexpr int kOneBlock = 1;
constexpr int kRussianCode = 419;
constexpr uint32_t kShortTextSize = 10;  // the clock texts
constexpr uint32_t kNameSize = 128;      // a player's name
constexpr uint32_t kTempTextSize = 256;
constexpr int kHallNameRows = 10;

// The automat names in registration order; a name without a class keeps an empty entry, as for a
// name the game has no automat of. The balls, spawners, stones, flowers and stars need the
// frame's ball host, made with the physics world; the interface automats see the frame through
// an adapter of their own.
struct AutomatRegistration {
    const char* name;
    CRV_Automat* (*create)(CRV_GameMainFrame* frame, CRV_BallHost* host);
};
// Gives null when there is no ball host, and the automat's slot then stays empty. RegisterAutomats
// makes the host before it walks the table for this reason.
template <typename T>
CRV_Automat* MakeBall(CRV_GameMainFrame* frame, CRV_BallHost* host) {
    return host ? new T(frame, host) : nullptr;
}
// The host parameter is unused here; it is kept so that the three makers fit the one pointer type
// in AutomatRegistration.
template <typename T> CRV_Automat* MakePlain(CRV_GameMainFrame* frame, CRV_BallHost*) {
    return new T(frame);
}
template <typename T> CRV_Automat* MakeInterface(CRV_GameMainFrame* frame, CRV_BallHost*) {
    return new T(frame, RV_MakeFrameInterfaceHost(*frame));
}
// The row does not decide the slot: RegisterAutomats stores each automat at the flat index of its
// name. A row whose index falls outside the automat count makes nothing and logs nothing there, so
// a misspelt name shows only as an empty slot.
constexpr AutomatRegistration kAutomats[] = {
    {"BallAutomat", MakeBall<CRV_BallAutomat>},
    {"TimeAutomat", MakeInterface<CRV_TimeAutomat>},
    {"VolnaAutomat", MakePlain<CRV_VolnaAutomat>},
    {"ClockAutomat", MakePlain<CRV_ClockAutomat>},
    {"TimeBallAutomat", MakeBall<CRV_TimeBallAutomat>},
    {"ColorStarAutomat", MakePlain<CRV_ColorStarAutomat>},
    {"BallStarAutomat", MakePlain<CRV_BallStarAutomat>},
    {"ExplosionAutomat", MakePlain<CRV_ExplosionAutomat>},
    {"BombAutomat", MakeBall<CRV_BombAutomat>},
    {"StoneAutomat", MakeBall<CRV_StoneAutomat>},
    {"SpawnAutomat", MakeBall<CRV_SpawnAutomat>},
    {"ProgressBarAutomat", MakeInterface<CRV_ProgressBarAutomat>},
    {"CombaScoreAutomat", MakeInterface<CRV_CombaScoreAutomat>},
    {"ColorAutomat", MakeBall<CRV_ColorAutomat>},
    {"ShurikenAutomat", MakeBall<CRV_ShurikenAutomat>},
    {"StarAutomat", MakeBall<CRV_StarAutomat>},
    {"BlickAutomat", MakePlain<CRV_BlickAutomat>},
    {"FlowerAutomat", MakeBall<CRV_FlowerAutomat>},
    {"FlowerKrugAutomat", MakePlain<CRV_FlowerKrugAutomat>},
    {"LoadingAutomat", MakeInterface<CRV_LoadingAutomat>},
    {"SmokeAutomat", MakePlain<CRV_SmokeAutomat>},
    {"BallArrowAutomat", MakePlain<CRV_BallArrowAutomat>},
    {"EyeAutomat", MakePlain<CRV_EyeAutomat>},
};

// An ID by name without the name table's miss line (the self-check reports missing names once).
ResourceID FindID(const CRV_NameServer& names, std::string_view name) {
    // Groups and entries are walked in order, so of two names that differ only in ASCII case the
    // first one wins. The ID is made of the two positions: entry 5 of group 2 gives
    // MakeResourceID(2, 5).
    for (int g = 0; g < names.GetGroupCount(); ++g) {
        const CRV_NameGroup* group = names.GetGroup(g);
        for (int e = 0; e < group->GetEntryCount(); ++e)
            if (plat::AsciiEqualNoCase(group->GetEntry(e)->m_szName, name))
                return MakeResourceID(uint32_t(g), uint32_t(e));
    }
    return RV_NONE_ID;
}

// The same within the groups of one type.
ResourceID FindIDOfType(const CRV_NameServer& names, std::string_view name, int32_t type) {
    for (int g = 0; g < names.GetGroupCount(); ++g) {
        const CRV_NameGroup* group = names.GetGroup(g);
        // Passing over other types keeps a like-named entry of another kind from being found,
        // which matters for variable names as short as "n1" or "s1".
        if (group->m_nType != type)
            continue;
        for (int e = 0; e < group->GetEntryCount(); ++e)
            if (plat::AsciiEqualNoCase(group->GetEntry(e)->m_szName, name))
                return MakeResourceID(uint32_t(g), uint32_t(e));
    }
    return RV_NONE_ID;
}

bool StartsWithRu(const char* value) {
    // The tests run left to right and stop at the first that fails, so null and the empty string
    // give false without value[1] being read. "ru_RU.UTF-8" and "RU" both match.
    return value && (value[0] == 'r' || value[0] == 'R') && (value[1] == 'u' || value[1] == 'U');
}

} // namespace

int32_t ChooseLanguage(const std::string& baseFolder, const char* lcAll, const char* lcMessages,
                       const char* lang) {
    // A Language.dat that opens settles the matter, and the locale is not looked at even when the
    // file is empty: no characters read gives "", atoi makes that 0, and the result is English.
    const std::string path = baseFolder + "/Language.dat";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char text[5] = {};
        const size_t n = std::fread(text, 1, 4, f);
        std::fclose(f);
        // "419" and "4190" both become 419 and choose Russian, while "0419" is cut to "041", reads
        // as 41 and chooses English.
        text[n < 3 ? n : 3] = '\0'; // only three characters count
        return std::atoi(text) == kRussianCode ? kLanguageRussian : kLanguageEnglish;
    }
    // The first of the locale variables that is set decides, as the C library's look-up does.
    const char* locale = lcAll && *lcAll ? lcAll : lcMessages && *lcMessages ? lcMessages : lang;
    // With LC_ALL "en_US" and LANG "ru_RU" the answer is English, since only the chosen variable
    // is tested. If none is set the pointer may be null, which also ends in English.
    return StartsWithRu(locale) ? kLanguageRussian : kLanguageEnglish;
}

RV_WindowGeometry ComputeWindowGeometry(int32_t screenWidth, int32_t screenHeight,
                                        int32_t frameWidth, int32_t frameHeight,
                                        int32_t captionHeight) {
    RV_WindowGeometry g;
    // The border counts on both sides, the caption once. With borders of 3 and a caption of 20 the
    // window is 6 wider and 26 taller than its client area.
    g.width = kClientWidth + 2 * frameWidth;
    g.height = kClientHeight + captionHeight + 2 * frameHeight;
    // An arithmetic shift: a screen smaller than the window rounds toward minus infinity.
    g.x = (screenWidth - g.width) >> 1;
    // For a screen 5 pixels lower than the window, -5 >> 1 gives -3, where -5 / 2 would give -2.
    g.y = (screenHeight - g.height) >> 1;
    return g;
}

void CRV_GameMainFrame_Child::ParseCommandLine(const std::vector<std::string>& args) {
    // Only the arguments count: a folder of the program's own path could hold "P:".
    m_bPuzzleEdit = 0;
    m_bShowFps = 0;
    m_szFontArgument.clear();
    m_szTextArgument.clear();
    m_szLevelArgument.clear();
    m_bFullArgument = 0;
    auto takeValue = [](const std::string& arg, size_t at, std::string& out) {
        // The value starts after the two marker characters: in "-L:x.lvl" the marker is at 1, so
        // the copy starts at 3 and gives "x.lvl". A bare "L:" gives an empty string, because
        // substr accepts a start equal to the length.
        out = arg.substr(at + 2, kMaxArgumentValue);
    };
    for (const std::string& arg : args) {
        // A marker is looked for anywhere in the argument and with its case, so "-FPS" counts and
        // "fps" does not. The tests are independent of each other, so one argument can set several
        // fields.
        if (arg.find("P:") != std::string::npos)
            m_bPuzzleEdit = 1;
        if (arg.find("FPS") != std::string::npos)
            m_bShowFps = 1;
        if (arg.find("FULL") != std::string::npos)
            m_bFullArgument = 1;
        if (size_t at = arg.find("F:"); at != std::string::npos)
            takeValue(arg, at, m_szFontArgument);
        if (size_t at = arg.find("T:"); at != std::string::npos)
            takeValue(arg, at, m_szTextArgument);
        if (size_t at = arg.find("L:"); at != std::string::npos)
            takeValue(arg, at, m_szLevelArgument);
    }
}

void CRV_GameMainFrame::ReleaseAutomats() {
    // Empty slots need no test, as deleting null does nothing. Pointers and count are reset along
    // with the memory, so calling this again, or before anything was registered, does no harm.
    if (m_pAutomats) {
        for (int32_t i = 0; i < m_nAutomatCount; ++i)
            delete m_pAutomats[i];
        delete[] m_pAutomats;
        m_pAutomats = nullptr;
    }
    m_nAutomatCount = 0;
    delete m_pDefaultAutomat;
    m_pDefaultAutomat = nullptr;
}

void CRV_GameMainFrame::RegisterAutomats() {
    // Has to run while m_nAutomatCount still holds the size of the old array, since the release
    // loop counts by it.
    ReleaseAutomats();
    // The balls reach the frame through its ball host; the world it names comes later.
    if (!m_pBallHost)
        m_pBallHost = RV_MakeFrameBallHost(*this);
    const CRV_NameServer* names = GetNameServer();
    m_nAutomatCount = names ? names->CountByType(NT_AUTOMAT) : 0;
    // Made even without a name table, so after this method the frame has a default automat and an
    // array, though perhaps one of no entries.
    m_pDefaultAutomat = new CRV_Automat(this);
    // The trailing parentheses set every slot to null. Names without an automat depend on that,
    // and so does the delete in the loop below.
    m_pAutomats = new CRV_Automat*[size_t(m_nAutomatCount)]();
    if (!names)
        return;
    for (const AutomatRegistration& a : kAutomats) {
        if (!a.create)
            continue;
        const ResourceID id = FindIDOfType(*names, a.name, NT_AUTOMAT);
        const int32_t flat = names->GetFlatIndex(id);
        // The index is checked against the array's size before use, so a name that was not found
        // cannot write outside it.
        if (flat >= 0 && flat < m_nAutomatCount) {
            // If two rows lead to the same index, the earlier automat is freed and the later one
            // stays. On the first visit this deletes null.
            delete m_pAutomats[flat];
            m_pAutomats[flat] = a.create(this, m_pBallHost.get());
        }
    }
}

void CRV_GameMainFrame::ReleaseNationLists() {
    // The count must still match the old array here, so LoadEnemyCheckingData calls this before it
    // counts the nations again.
    if (m_pObjectLists) {
        for (int32_t i = 0; i < m_nObjectListCount; ++i)
            delete m_pObjectLists[i];
        delete[] m_pObjectLists;
        m_pObjectLists = nullptr;
    }
    m_nObjectListCount = 0;
    if (m_pNationIDLists) {
        // The inner lists go first, because their pointers can be reached only through the outer
        // array.
        for (int i = 0; i < m_pNationIDLists->GetCount(); ++i)
            delete m_pNationIDLists->GetAt(i);
        delete m_pNationIDLists;
        m_pNationIDLists = nullptr;
    }
}

void CRV_GameMainFrame::LoadEnemyCheckingData() {
    ReleaseNationLists();
    CRV_NameServer* names = GetNameServer();
    m_nObjectListCount = names ? names->CountByType(NT_NATION) : 0;
    m_pObjectLists = new CRV_ObjectList*[size_t(m_nObjectListCount)]();
    for (int32_t i = 0; i < m_nObjectListCount; ++i)
        m_pObjectLists[i] = new CRV_ObjectList(this);
    // Rounds up to whole blocks, always with room to spare: 20 nations give 20 / 16 + 1 = 2
    // blocks, or 32 entries, 16 nations also give 2, and none gives 1.
    m_pNationIDLists = new CRV_PtrArray<CRV_PtrArray<ResourceID>*>(
        uint16_t(m_nObjectListCount / 16 + 1), uint16_t(m_nObjectListCount / 16 + 1));
    // Each nation gets its own list, empty at first, so GetAt(g) holds a list for every g below
    // m_nObjectListCount, even when the method returns early further down.
    for (int32_t i = 0; i < m_nObjectListCount; ++i)
        m_pNationIDLists->Add(new CRV_PtrArray<ResourceID>(kOneBlock, kOneBlock));

    CRV_IOManager* io = GetIOManager();
    const ResourceID id = names ? FindID(*names, kNationListsName) : RV_NONE_ID;
    plat::ResourceReader reader = io ? io->OpenRead(id) : plat::ResourceReader();
    // The resource must open in pack mode too, though nothing is read from it there; without it
    // start-up ends with this exception.
    if (!reader)
        throw CRV_FatalExeption(kNationListsModule, __LINE__,
                                "Can not Open CreateEnemyChekingData", g_szInterfaceFileUserText, false,
                                false);
    if (io->IsPackMode())
        return; // the lists are made only from the loose tree
    const std::optional<std::string> sidePath = io->GetLooseDiskPath(id);
    // The length is tested before 4 is taken from it, as an unsigned size would wrap round to a
    // huge number.
    if (!sidePath || sidePath->size() < 4)
        return;
    // The last four characters are taken to be the extension, so "CreateEnemyChekingData.dat"
    // leads to "CreateEnemyChekingData.hlp" in the same folder. If that file does not open, the
    // lists stay empty and no error is raised.
    const std::string hlp = sidePath->substr(0, sidePath->size() - 4) + ".hlp";
    FILE* side = std::fopen(hlp.c_str(), "rb");
    if (!side)
        return;
    auto readName = [side](std::string& out) {
        // One byte longer than a stored name, so that the closing zero has a place even when the
        // name fills all 512 bytes.
        char buf[kSideNameSize + 1] = {};
        const bool ok = std::fread(buf, 1, kSideNameSize, side) == kSideNameSize;
        buf[kSideNameSize] = '\0'; // a stored name need not end in a zero
        out = buf;
        return ok;
    };
    auto read32 = [&reader](uint32_t& v) {
        uint8_t b[4];
        if (!reader.Read(b, 4))
            return false;
        // Puts the number together from its lowest byte up, whatever the machine's byte order: the
        // bytes 10 01 00 00 (hex) give 0x110, or 272. After a short read v keeps its old value.
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    };
    // Starts at zero because the result of the read is not tested: if it fails, the loop below
    // runs no rounds.
    uint32_t groups = 0;
    read32(groups);
    // Two files are read in step: the names come from the .hlp file, the numbers from the
    // resource. A group is a nation's name and a count, then that many pairs of object name and
    // value. Group g fills list g; the nation's name only decides whether its entries are kept.
    for (uint32_t g = 0; g < groups; ++g) {
        if (int32_t(g) >= m_nObjectListCount) {
            RV_GetLog().Write("WARNING: CreateEnemyChekingData.dat has more groups than nations\n");
            break;
        }
        std::string nation;
        uint32_t count = 0;
        if (!readName(nation) || !read32(count))
            break;
        const ResourceID nationID = FindIDOfType(*names, nation, NT_NATION);
        bool ok = true;
        for (uint32_t e = 0; e < count && ok; ++e) {
            std::string object;
            uint32_t value = 0;
            // The value is not used, but it has to be read to reach the next number. A failed read
            // clears ok, which ends this loop and then the outer one.
            ok = readName(object) && read32(value);
            // An unknown nation's entries are read all the same, so the next group stays in step.
            if (ok && nationID != RV_NONE_ID) {
                const ResourceID objectID = FindID(*names, object);
                // An object the name table does not know is left out, so a list can be shorter
                // than the group's count.
                if (objectID != RV_NONE_ID)
                    m_pNationIDLists->GetAt(int(g))->Add(objectID);
            }
        }
        // After a short read the two files can no longer be matched up, so loading stops. What was
        // added before that stays in the lists.
        if (!ok)
            break;
    }
    std::fclose(side);
}

void CRV_GameMainFrame::BindVariables() {
    const CRV_NameServer* names = GetNameServer();
    // The table is given the addresses of the frame's own fields, so whatever is bound must exist
    // by now and stay where it is. Init therefore creates the user-name array, the stage labels
    // and the version text before it calls this.
    m_pVariableTable = std::make_unique<CRV_VariableTable>(names);
    if (!names)
        return;
    CRV_VariableTable& t = *m_pVariableTable;
    // Looks only among the variables, so a resource of the same name cannot be bound by mistake.
    auto id = [names](const char* name) { return FindIDOfType(*names, name, NT_VARIABLE); };
    t.SetInt(id("GameScore"), &m_nGameScore);
    t.SetString(id("TempString"), m_szTempString, kTempTextSize);
    t.SetInt(id("ScrollerVar"), &m_nScrollerVar);
    t.SetByte(id("CheckBoxVar"), &m_bCheckBoxVar);
    t.SetByte(id("CheckFullScreen"), &m_bCheckFullScreen);
    t.SetByte(id("CheckArrows"), &m_bArrows);
    t.SetByte(id("EnableSound"), &m_bEnableSound);
    t.SetByte(id("EnableMusic"), &m_bEnableMusic);
    t.SetStringList(id("ListBoxVar"), m_pUserNames.get());
    t.SetString(id("LevelTime"), m_szLevelTime, kShortTextSize);
    t.SetString(id("TotalGameTime"), m_szTotalGameTime, kShortTextSize);
    t.SetString(id("ScoreLine"), m_szScoreLine, sizeof m_szScoreLine);
    t.SetInt(id("StartListPosVar"), &m_nStartListPos);
    t.SetInt(id("EndListPosVar"), &m_nEndListPos);
    t.SetInt(id("MinSoundVolume"), &m_nMinSoundVolume);
    t.SetInt(id("MaxSoundVolume"), &m_nMaxSoundVolume);
    t.SetInt(id("CurrentSoundVolume"), &m_nSoundVolume);
    t.SetInt(id("MinMusicVolume"), &m_nMinMusicVolume);
    t.SetInt(id("MaxMusicVolume"), &m_nMaxMusicVolume);
    t.SetInt(id("CurrentMusicVolume"), &m_nMusicVolume);
    t.SetInt(id("MinBrightness"), &m_nMinBrightness);
    t.SetInt(id("MaxBrightness"), &m_nMaxBrightness);
    t.SetInt(id("CurrentBrightness"), &m_nBrightness);
    // The level-start texts are bound to what they point to now: nothing at start-up, so these
    // names stay without a value (the level switch puts the texts into the labels itself).
    t.SetText(id("LevelNameStr"), m_szLevelName);
    t.SetText(id("LevelHintStr"), m_szLevelHint);
    t.SetText(id("CombaHintStr"), m_szCombaHint);
    t.SetText(id("Object1Str"), m_szObject1);
    t.SetText(id("Object2Str"), m_szObject2);
    t.SetString(id("CurrentUser"), m_szCurrentUser, kNameSize);
    t.SetInt(id("AutScrollEnd"), &m_nAutScrollEnd);
    t.SetInt(id("AutScrollStart"), &m_nAutScrollStart);
    t.SetInt(id("AutScrollVar"), &m_nAutScrollVar);
    t.SetInt(id("LevelNumber"), &m_nLevelNumber);
    t.SetByte(id("ShowPost"), &m_bShowPost);
    t.SetByte(id("Registration"), &RV_GetSignUpState().bNotSignedUp);
    t.SetByte(id("EnableGameMenu"), &m_bEnableGameMenu);
    t.SetByte(id("IsSoundCard"), &m_bIsSoundCard);
    // Binds the string's inner buffer. Assigning a new version text later could move that buffer,
    // and the variable would have to be bound again.
    t.SetText(id("FileVersion"), m_szFileVersion.c_str());
    // Whether the level's one reload (the tutorial's page turn) is still to come: the tutorial's
    // first page shows only then, so that the level it leads back to is played without it.
    t.SetByte(id("ReloadAllowed"), &g_bReloadAllowed);

    char name[32];
    // Names count from 1 and arrays from 0: with "n%d" the first round looks up "n1" and binds
    // m_HallPlace[0]. The one name buffer is reused, so each lookup is finished before the next
    // name is written.
    auto numbered = [&](const char* pattern, int count, auto bind) {
        for (int i = 1; i <= count; ++i) {
            std::snprintf(name, sizeof name, pattern, i);
            bind(id(name), i - 1);
        }
    };
    numbered("n%d", kHallRows, [&](ResourceID v, int i) { t.SetInt(v, &m_HallPlace[i]); });
    numbered("l%d", kHallRows, [&](ResourceID v, int i) { t.SetInt(v, &m_HallLevel[i]); });
    numbered("s%d", kHallRows, [&](ResourceID v, int i) { t.SetInt(v, &m_HallScore[i]); });
    numbered("sel%d", kHallRows, [&](ResourceID v, int i) { t.SetInt(v, &m_HallOld[i]); });
    numbered("enableStage%d", kStageCount,
             [&](ResourceID v, int i) { t.SetByte(v, &m_bStageEnabled[i]); });
    // Passes the label pointer as it is at this moment, not the address of the array slot, so the
    // labels must be filled in beforehand.
    numbered("ls%d", kStageCount, [&](ResourceID v, int i) { t.SetText(v, m_pStageLabels[i]); });
    numbered("u%d", kHallNameRows,
             [&](ResourceID v, int i) { t.SetString(v, m_HallName[i], kNameSize); });
}

void CRV_GameMainFrame_Child::Init() {
    // The name table and the pack: each failure hides the window and tells the player.
    m_pNameServer = std::make_unique<CRV_NameServer>();
    g_szPackPath = g_szBaseFolder + "/" + CRV_IOManager::kPackFolder + "/" +
                   CRV_IOManager::kPackFileName;
    const RV_PackOpenResult opened = CRV_IOManager::OpenPack(g_szPackPath, *m_pNameServer, m_pPack);
    if (opened != RV_PackOpenResult::Ok) {
        HideWindow();
        std::string message;
        switch (opened) {
        case RV_PackOpenResult::CannotOpen:
            message = FormatString("Невозможно открыть файл %s для чтения.", g_szPackPath.c_str());
            break;
        case RV_PackOpenResult::BadSignature:
            message = "signature is falied \nResource file:";
            break;
        default:
            message = std::string("File ") + CRV_IOManager::kPackFileName + " is corrupted";
            break;
        }
        throw CRV_FatalExeption(kStartupModule, __LINE__, message, g_szInterfaceFileUserText, false, false);
    }
    m_pIOManager = std::make_unique<CRV_IOManager>(m_pPack, m_pNameServer.get(), this, g_szBaseFolder);

    RegisterAutomats();

    // BindVariables passes these pointers on by value, so they need a definite value before it
    // runs.
    m_szLevelName = m_szLevelHint = m_szCombaHint = m_szObject1 = m_szObject2 = nullptr;
    // BindVariables gives the variable table a plain pointer to this array. Replacing the array
    // later would leave "ListBoxVar" pointing at freed memory unless it is bound again.
    m_pUserNames.reset(new CRV_PtrArray<char*>(kUserArrayBlocks, kOneBlock));
    m_pUserRecords.reset(new CRV_PtrArray<CRV_UserRecord*>(kUserArrayBlocks, kOneBlock));
    // Stands before LoadUsers, so that it cannot overwrite a user chosen while the records load.
    m_nCurrentUser = -1;
    LoadUsers();

    for (int i = 0; i < kHallRows; ++i) {
        m_HallPlace[i] = i + 1;
        m_HallLevel[i] = 0;
        m_HallScore[i] = 0;
        m_HallOld[i] = 1;
    }
    std::memset(m_HallName, 0, sizeof m_HallName);
    std::memset(m_bStageEnabled, 0, sizeof m_bStageEnabled);
    // Only the first stage, levels 01-06, starts out open.
    m_bStageEnabled[0] = 1;
    m_nLevelNumber = 0;
    m_bInsertIntoHall = m_bShowPost = m_bLevelStartPending = 0;
    static const char* const kStageLabels[kStageCount] = {"01-06", "07-12", "13-18",
                                                          "19-24", "25-30", "31-36",
                                                          "37-42", "43-48", "49-54"};
    for (int i = 0; i < kStageCount; ++i)
        m_pStageLabels[i] = kStageLabels[i];
    // The total play time is kept in the players' records.
    const CRV_UserRecord* current = RV_CurrentRecord(*this);
    // Without a current user the time starts at zero. The record can be asked for only after
    // LoadUsers.
    m_fTotalGameTime = current ? current->fTotalGameTime : 0;
    m_szFileVersion = FormatFileVersion();

    BindVariables();

    // Missing sound does not stop the game: the failure is logged and the global switches are
    // cleared before the music and sound servers are built.
    if (!CreateSoundScreen()) {
        RV_GetLog().Write("CreateSoundScreen() failed......\n");
        GlobalSoundEnabled = GlobalMusicEnabled = 0;
        GlobalDirectSoundEnabled = GlobalDirectMusicEnabled = 0;
    }

    // From here on the order follows the constructor arguments: the resource servers take the IO
    // manager and the language, the object and font servers take the resource servers, and the
    // command server takes the command table. Moving one up would hand it a null pointer.
    m_pResourceServers = std::make_unique<CRV_ResourceServers>(this, m_pIOManager.get(), g_nLanguage);
    m_pGameObjectServer = std::make_unique<CRV_GameObjectServer>(this, m_pNameServer.get(),
                                                                 m_pResourceServers.get());
    m_pFontServer = std::make_unique<CRV_FontServer>(m_pResourceServers.get());
    m_pTriggerServer = std::make_unique<CRV_TriggerServer>(this);
    m_pCommandTable = std::make_unique<CRV_GameCommandTable>(*this);
    m_pCommandServer = std::make_unique<CRV_CommandServer>(this, m_pCommandTable.get());

    m_pInputState = std::make_unique<CRV_InputState>(this, m_pDirectInput.get());
    // The direct input may be absent. When present, its devices are held only in full screen; a
    // window lets them go and message mode is switched on below.
    if (m_pDirectInput) {
        if (m_bWindowed)
            m_pDirectInput->UnacquireAll();
        else
            m_pDirectInput->AcquireAll();
    }
    m_pInputState->SetMessageMode(m_bWindowed ? 1 : 0);

    m_pFormManager = std::make_unique<CRV_FormManager>();
    m_pFormManager->Init(this);
    m_pFormManager->Setup();

    m_pDirectMusic = std::make_unique<CRV_DirectMusic>();
    m_pMusicServer = std::make_unique<CRV_MusicServer>(this, m_pNameServer.get(), m_pDirectMusic.get());
    m_pMusicServer->Activate();

    m_pSoundServer = std::make_unique<CRV_SoundServer>(this, m_pResourceServers->GetSoundCache());
    // These flags are bound to "EnableSound", "EnableMusic" and "IsSoundCard", so clearing them
    // also changes what those variables show. It comes before the setters below, which pass the
    // flags on to the server.
    if (!m_pSoundServer->HasDevice()) {
        m_bEnableSound = m_bEnableMusic = 0;
        m_bIsSoundCard = 0;
    }
    m_pSoundServer->SetEffectsEnabled(m_bEnableSound != 0);
    m_pSoundServer->SetMusicEnabled(m_bEnableMusic != 0);
    m_pSoundServer->SetEffectsVolume(m_nSoundVolume);
    m_pSoundServer->SetMusicVolume(m_nMusicVolume);

    ApplyBrightness(m_nBrightness);
    // A plain copy of a pointer that m_pResourceServers owns; it is valid only as long as that
    // object lives.
    g_pResourceServers = m_pResourceServers.get();

    // Comes after the music and sound servers because it is given both of them.
    m_pSoundStateTable = std::make_unique<CRV_SoundStateTable>(
        m_pResourceServers.get(), m_pNameServer.get(), m_pSoundServer.get(), m_pMusicServer.get());
    m_pSoundStateTable->Load(FindID(*m_pNameServer, "SoundState.dat"));

    LoadEnemyCheckingData();
    CreatePhysicsWorld();

    m_nGameScore = 0;
    m_nScrollerVar = 0;
    m_bCheckBoxVar = 1;
    m_pOverlays = new CRV_PtrArray<CRV_Sprite*>(kOneBlock, kOneBlock);
    m_nStartListPos = m_nEndListPos = 0;
    m_nAutScrollEnd = m_nAutScrollStart = m_nAutScrollVar = 0;
    std::snprintf(m_szTempString, sizeof m_szTempString, "%s", "XIIIISSSSXXX");

    // One hidden "Digit.god" waits in its list to be reused.
    m_idDigit = FindID(*m_pNameServer, "Digit.god");
    // If the object cannot be made, start-up simply goes on without the spare digit.
    if (CRV_GameObject* digit = m_pGameObjectServer->CreateObject(m_idDigit, nullptr, nullptr)) {
        digit->SetVisible(false);
        digit->SetActive(false);
    }

    // Missing names are reported once by the self-check below, not by each look-up.
    const CRV_NameServer& names = *m_pNameServer;
    // Nations are kept as flat indices, while levels and objects are kept as resource IDs; the two
    // kinds are not interchangeable.
    auto flat = [&names](const char* name) { return names.GetFlatIndex(FindID(names, name)); };
    m_idFirstArcadeLevel = FindID(names, "a_Levels01.lvl");
    m_nBall1Nation = flat("Ball1Nation");
    m_nBallNation = flat("BallNation");
    m_idFitil = FindID(names, "Fitil.god");
    m_idColorAutomat = FindID(names, "ColorAutomat");
    m_idColorBall = FindID(names, "Цветной.god");
    m_idMainMenuLevel = FindID(names, "testInterface.lvl");
    m_idLoadingLevel = FindID(names, "testLoading.lvl");
    m_idLogoLevel = FindID(names, "testLogo.lvl");
    m_nPrizeNation = flat("PrizeNation");
    m_idFirstPuzzleLevel = FindID(names, "p_Level01.lvl");
    m_nStoneNation = flat("StoneNation");
    m_idFirstStrategyLevel = FindID(names, "s_Level01.lvl");

    CheckLookedUpNames(names);
    if (m_pIOManager)
        CheckTextLanguages(names, *m_pIOManager);
    LoadLevelTables();
}

void CRV_GameMainFrame_Child::Start() {
    // "L:<level>" starts at that level instead of the logo: the way into a level while the menus
    // that lead there are not yet built. Anything but a level's name is ignored.
    ResourceID first = m_idLogoLevel;
    if (!m_szLevelArgument.empty() && m_pNameServer) {
        const std::string& name = m_szLevelArgument;
        const ResourceID id = FindID(*m_pNameServer, name);
        // The length test comes first, so size() - 4 cannot wrap, and a bare ".lvl" is refused for
        // having no name before the extension.
        const bool isLevel = name.size() > 4 && plat::AsciiEqualNoCase(name.substr(name.size() - 4), ".lvl");
        // Both tests are needed: FindID searches groups of every type, so "Fitil.god" could be
        // found although it is no level. A refused name leaves the logo level in place and is
        // logged.
        if (id != RV_NONE_ID && isLevel) {
            first = id;
            // A way in for trying levels: what the player keeps stays as it was.
            m_bKeepsNothing = 1;
            RV_GetLog().Write("INFO: started at ").Write(name).Write(
                " by L:; no progress or hall row is kept in this run\n");
        } else
            RV_GetLog().Write("WARNING: L: names no level: ").Write(name).Write("\n");
    }
    // The level is loaded before the timer exists, so no update can run without one.
    LoadLevel(first, true);
    m_pFrameTimer = std::make_unique<CRV_FrameTimer>();
    // The callback keeps a plain pointer to the frame, so the timer must not call it after the
    // frame is gone.
    m_pFrameTimer->m_pfnUpdate = [this](int32_t active, float ms) {
        UpdateThunk(this, active, ms);
    };
    m_pFrameTimer->m_pfnDraw = [](float) {};
    m_pFrameTimer->Start();
}
