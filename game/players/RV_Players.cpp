// The players, settings and level tables of the main frame.
#include "game/players/RV_Players.h"

#include <algorithm>
#include <cstring>

#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Registry.h"
#include "game/RV_GameMainFrame.h"
#include "game/players/RV_HallOfFame.h"
#include "game/players/RV_LevelTable.h"
#include "platform/base/Files.h"
#include "platform/base/Cp1251.h"
#include "platform/base/Paths.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/settings/SettingsStore.h"

namespace {

constexpr int32_t kDefaultVolume = 80;
constexpr int32_t kDefaultBrightness = 5000;
constexpr int32_t kMinVolume = 0;
constexpr int32_t kMaxVolume = 100;
constexpr int32_t kMinBrightness = 2000;
constexpr int32_t kMaxBrightness = 10000;
constexpr unsigned kPrivateFileMode = 0600;

// A name buffer of `size` bytes holding at most 127 bytes of `name`, zero-terminated.
char* NewNameBuffer(std::string_view name, size_t size) {
    // The parentheses zero the whole buffer, which supplies the terminator. The matching delete[]
    // is in RV_FreeUserNames and RV_RemovePlayer.
    char* buffer = new char[size]();
    // The third limit keeps the last byte zero even when the buffer is the shortest of the three.
    std::memcpy(buffer, name.data(), std::min({name.size(), kRV_MaxNameLength, size - 1}));
    return buffer;
}

// A switch that was never stored counts as on. The value is set again after a failed read, so the
// default holds whatever the read left in it.
uint8_t ReadFlag(const CRV_Registry& key, const char* name) {
    uint8_t value = 1;
    if (!key.ReadByte(name, value))
        value = 1;
    return value;
}

int32_t ReadClamped(const CRV_Registry& key, const char* name, int32_t fallback, int32_t lo,
                    int32_t hi) {
    int32_t value = fallback;
    if (!key.ReadDword(name, value))
        value = fallback;
    // Keeps a stored value from outside the range out of the game: a volume of 250 becomes 100.
    return std::clamp(value, lo, hi);
}

} // namespace

std::string RV_DataFilePath(std::string_view name) {
    return plat::DataFolder() + "/" + std::string(name);
}

namespace {

// What is said of a kept file: in the log (between the path and the reason, then after it) and,
// in the player's language, in a message box.
struct KeptFileWords {
    const char* logBefore;
    const char* logAfter;
    const char* russianBefore;
    const char* russianAfter;
    const char* englishBefore;
    const char* englishAfter;
};

// Says it once per file and run (`said` remembers): a save that fails after every level or every
// OK must not bring the box back each time.
void SayOfKeptFileOnce(std::set<std::string>& said, const std::string& path,
                       const std::string& reason, const KeptFileWords& words) {
    // The insertion is both the test and the mark: it reports false for a path already in the set.
    // The mark is made before the box opens.
    if (!said.insert(path).second)
        return;
    RV_GetLog()
        .Write("ERROR: The file ")
        .Write(path)
        .Write(words.logBefore)
        .Write(reason)
        .Write(words.logAfter);
    const bool russian = g_nLanguage == kLanguageRussian;
    std::string text = russian ? "Файл " : "The file ";
    // The log takes the path as it is; the box gets it converted from UTF-8 to code page 1251.
    text += plat::Utf8ToCp1251(path);
    text += russian ? words.russianBefore : words.englishBefore;
    text += reason;
    text += russian ? words.russianAfter : words.englishAfter;
    plat::GetDialogs().MessageBox("Velmorin", text, plat::MessageIcon::Warning);
}

} // namespace

// Does more than report: the path it leaves in m_UnreadableFiles is what makes RV_MayWriteKeptFile
// refuse the file for the rest of the run.
void RV_ReportUnreadableFile(CRV_GameMainFrame& frame, const std::string& path,
                             const std::string& reason) {
    SayOfKeptFileOnce(
        frame.m_UnreadableFiles, path, reason,
        {" exists but cannot be read (",
         "); it is kept as it is and not written in this run\n", " есть, но прочитать его нельзя (",
         ").\nИгра оставит его как есть и до следующего запуска ничего в него не запишет.",
         " exists but cannot be read (",
         ").\nThe game leaves it as it is and writes nothing to it until it is started again."});
}

// Callers ask this before each write. It refuses everything in a run that keeps nothing, and
// otherwise just the files that were reported as unreadable.
bool RV_MayWriteKeptFile(const CRV_GameMainFrame& frame, const std::string& path) {
    return !frame.m_bKeepsNothing && frame.m_UnreadableFiles.count(path) == 0;
}

// Uses a set of its own, which RV_MayWriteKeptFile does not look at, so later saves of the file
// are still tried and only the message is not repeated.
void RV_ReportFailedSave(CRV_GameMainFrame& frame, const std::string& path,
                         const std::string& reason) {
    SayOfKeptFileOnce(
        frame.m_FailedSaves, path, reason,
        {" could not be saved (",
         "); the previous one is kept, without what changed in this run\n",
         " сохранить не удалось (",
         ").\nВ нём осталось прежнее: то, что изменилось в этой игре, в него не попало.",
         " could not be saved (",
         ").\nIt keeps what it held before: what changed in this run is not in it."});
}

void RV_ReportFailedSettingsSave(CRV_GameMainFrame& frame) {
    const plat::SettingsStore& store = plat::GetSettingsStore();
    // An unreadable settings file has its own message from LoadSettings; a second one about saving
    // would only repeat it.
    if (store.UnreadableReason().empty())
        RV_ReportFailedSave(frame, store.Path(), store.SaveError());
}

// Lists the players file, the three halls and the settings file. A new kind of kept file has to be
// added here by hand.
std::vector<std::string> RV_KeptFilePaths() {
    std::vector<std::string> paths = {RV_DataFilePath(kRV_PlayersFileName)};
    for (RV_GameMode mode : {RV_GameMode::Strategy, RV_GameMode::Puzzle, RV_GameMode::Arcade})
        paths.push_back(RV_DataFilePath(RV_HallFileName(mode)));
    paths.push_back(plat::GetSettingsStore().Path());
    return paths;
}

int32_t RV_PlayerCount(const CRV_GameMainFrame& frame) {
    if (!frame.m_pUserNames || !frame.m_pUserRecords)
        return 0;
    // The smaller count, so that any index below it is valid in both lists. Without both lists
    // there are no players.
    return std::min(frame.m_pUserNames->GetCount(), frame.m_pUserRecords->GetCount());
}

CRV_UserRecord* RV_CurrentRecord(CRV_GameMainFrame& frame) {
    const int32_t i = frame.m_nCurrentUser;
    // Catches -1, which stands for no current player, and an index left over after the lists
    // became shorter. The record returned still belongs to the list.
    if (i < 0 || i >= RV_PlayerCount(frame))
        return nullptr;
    return frame.m_pUserRecords->GetAt(i);
}

const char* RV_CurrentName(const CRV_GameMainFrame& frame) {
    const int32_t i = frame.m_nCurrentUser;
    if (i < 0 || i >= RV_PlayerCount(frame))
        return nullptr;
    // Points into the list's own buffer, which RV_RemovePlayer and RV_ReleasePlayers free.
    return frame.m_pUserNames->GetAt(i);
}

int32_t RV_PlayerListScrollEnd(int32_t count) {
    // The part of the rows that does not fit the visible height; 0 when all of them fit.
    return std::max(0, count * kRV_PlayerRowHeight - kRV_PlayerListHeight);
}

void RV_ScrollPlayerList(CRV_GameMainFrame& frame, int32_t delta) {
    const int32_t lo = frame.m_nAutScrollStart;
    // std::clamp needs a lower bound no greater than the upper one, so an end before the start is
    // raised to it.
    const int32_t hi = std::max(lo, frame.m_nAutScrollEnd);
    frame.m_nAutScrollVar = std::clamp(frame.m_nAutScrollVar + delta, lo, hi);
}

// The array holds plain pointers and does not free what they point at, so the names go first and
// then the array. They were made with new[] and need delete[].
void RV_FreeUserNames::operator()(CRV_PtrArray<char*>* names) const {
    for (char* name : *names)
        delete[] name;
    delete names;
}

void RV_FreeUserRecords::operator()(CRV_PtrArray<CRV_UserRecord*>* records) const {
    for (CRV_UserRecord* record : *records)
        delete record;
    delete records;
}

// Creates only what is missing. Existing lists stay the same objects, so pointers to them remain
// good.
void RV_EnsurePlayerLists(CRV_GameMainFrame& frame) {
    if (!frame.m_pUserNames)
        frame.m_pUserNames.reset(new CRV_PtrArray<char*>());
    if (!frame.m_pUserRecords)
        frame.m_pUserRecords.reset(new CRV_PtrArray<CRV_UserRecord*>());
}

// Returns the index of the new player, or -1 when the list is full. It does not make the player
// current and does not save.
int32_t RV_AddPlayer(CRV_GameMainFrame& frame, std::string_view name) {
    RV_EnsurePlayerLists(frame);
    if (RV_PlayerCount(frame) >= static_cast<int32_t>(kRV_MaxPlayers))
        return -1;
    // Name and record are added together, because the two lists are matched by index alone.
    frame.m_pUserNames->Add(NewNameBuffer(name, kRV_NewNameSize));
    frame.m_pUserRecords->Add(new CRV_UserRecord(RV_NewUserRecord()));
    return RV_PlayerCount(frame) - 1;
}

// Does nothing for a bad index. m_nCurrentUser is not adjusted, so the caller has to choose a
// player again: those behind the removed one move down by one.
void RV_RemovePlayer(CRV_GameMainFrame& frame, int32_t index) {
    if (index < 0 || index >= RV_PlayerCount(frame))
        return;
    // Freed while the lists still hold the pointers; after RemoveAt they could no longer be
    // reached.
    delete[] frame.m_pUserNames->GetAt(index);
    delete frame.m_pUserRecords->GetAt(index);
    frame.m_pUserNames->RemoveAt(index);
    frame.m_pUserRecords->RemoveAt(index);
}

// Resetting runs the two deleters above. RV_PlayerCount then gives 0 until RV_EnsurePlayerLists
// makes new lists.
void RV_ReleasePlayers(CRV_GameMainFrame& frame) {
    frame.m_pUserNames.reset();
    frame.m_pUserRecords.reset();
}

// Appends to the lists without clearing them, so they should be empty when it is called.
void CRV_GameMainFrame_Child::LoadUsers() {
    RV_EnsurePlayerLists(*this);
    // Set before reading, so that a missing or unreadable file leaves no player chosen.
    m_nCurrentUser = -1;
    const std::string path = RV_DataFilePath(kRV_PlayersFileName);
    const plat::KeptFile file = plat::ReadKeptFile(path, kRV_MaxPlayersFileSize);
    if (file.state == plat::KeptFileState::Unreadable)
        RV_ReportUnreadableFile(*this, path, file.reason);
    if (file.state == plat::KeptFileState::Read) {
        bool damaged = false;
        // A damaged file still yields the players that could be parsed; they are taken over below
        // like those of a sound file.
        RV_PlayersData data = RV_ParsePlayersFile(file.bytes, &damaged);
        if (damaged)
            RV_GetLog()
                .Write("WARNING: The players file is damaged; the players that could be read "
                       "are kept\n");
        // The arrays stay the same objects: the player list box is bound to the names once.
        for (size_t k = 0; k < data.names.size(); ++k) {
            // Name and record are added in step, which keeps equal indexes in both lists.
            m_pUserNames->Add(NewNameBuffer(data.names[k], kRV_StoredNameSize));
            m_pUserRecords->Add(new CRV_UserRecord(data.records[k]));
        }
        m_nCurrentUser = data.nCurrent;
    }
    // Done for each outcome, so an empty list gets a scroll end of 0.
    m_nAutScrollEnd = RV_PlayerListScrollEnd(RV_PlayerCount(*this));
}

void CRV_GameMainFrame_Child::SaveUsers() {
    RV_EnsurePlayerLists(*this);
    const std::string path = RV_DataFilePath(kRV_PlayersFileName);
    if (!RV_MayWriteKeptFile(*this, path))
        return;
    RV_PlayersData data;
    const int32_t count = RV_PlayerCount(*this);
    // An index that fits no player is stored as -1, and the file does not name a player it does
    // not hold.
    data.nCurrent = m_nCurrentUser >= 0 && m_nCurrentUser < count ? m_nCurrentUser : -1;
    for (int32_t k = 0; k < count; ++k) {
        // Every record carries the game's total play time.
        m_pUserRecords->GetAt(k)->fTotalGameTime = m_fTotalGameTime;
        data.names.emplace_back(m_pUserNames->GetAt(k));
        // The record is copied after its play time was set above, so the list and the file carry
        // the same time.
        data.records.push_back(*m_pUserRecords->GetAt(k));
    }
    plat::CreateFolders(plat::DataFolder(), true);
    std::string error;
    // The file is replaced as a whole or not at all, so a failure leaves the previous players in
    // place.
    if (!plat::ReplaceFileAtomically(path, RV_SerializePlayersFile(data), kPrivateFileMode,
                                     &error))
        RV_ReportFailedSave(*this, path, error);
}

void CRV_GameMainFrame_Child::LoadLevelTables() {
    // Each mode has a table of its own, and a failure with one does not keep the other from
    // loading.
    RV_LoadLevelTable(m_pNameServer.get(), m_pIOManager.get(), "Strategy.dat",
                      m_aStrategyLevelTable);
    RV_LoadLevelTable(m_pNameServer.get(), m_pIOManager.get(), "Arcade.dat", m_aArcadeLevelTable);
}

void CRV_GameMainFrame_Child::LoadSettings() {
    const plat::SettingsStore& store = plat::GetSettingsStore();
    // Reporting also marks the path as one not to be written in this run. The reads below still
    // take place and fall back to their defaults where nothing can be read.
    if (!store.UnreadableReason().empty())
        RV_ReportUnreadableFile(*this, store.Path(), store.UnreadableReason());
    CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
    key.Open();
    m_bEnableSound = ReadFlag(key, "EnableSound");
    m_bEnableMusic = ReadFlag(key, "EnableMusic");
    m_nMusicVolume = ReadClamped(key, "MusicVolume", kDefaultVolume, kMinVolume, kMaxVolume);
    m_nSoundVolume = ReadClamped(key, "SoundVolume", kDefaultVolume, kMinVolume, kMaxVolume);
    m_nBrightness =
        ReadClamped(key, "Brightness", kDefaultBrightness, kMinBrightness, kMaxBrightness);
    // The value holds the window flag despite its name.
    int32_t windowed = 0;
    // Without a stored value the game starts in full screen.
    if (!key.ReadDword("FullScreen", windowed))
        windowed = 0;
    // The two flags are opposites made from one value: a stored 1 gives m_bWindowed 1 and
    // m_bCheckFullScreen 0.
    m_bWindowed = windowed != 0 ? 1 : 0;
    m_bCheckFullScreen = windowed != 0 ? 0 : 1;
    m_bArrows = ReadFlag(key, "Arrows");
}

void CRV_GameMainFrame_Child::SaveSettings() {
    // The values are written to the file together, so that an end in between never leaves old
    // and new choices mixed.
    plat::SettingsStore::Batch batch(plat::GetSettingsStore());
    CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
    bool saved = key.Open();
    // Without a sound device start-up switched sound and music off; that is no choice of the
    // player's, so the switches stored before are kept for a run that has a device.
    if (m_bIsSoundCard) {
        // The write stands to the left of the &&, so it runs even when an earlier one failed; the
        // other way round, one failure would skip all the writes after it.
        saved = key.WriteByte("EnableSound", m_bEnableSound) && saved;
        saved = key.WriteByte("EnableMusic", m_bEnableMusic) && saved;
    }
    saved = key.WriteDword("MusicVolume", static_cast<uint32_t>(m_nMusicVolume)) && saved;
    saved = key.WriteDword("SoundVolume", static_cast<uint32_t>(m_nSoundVolume)) && saved;
    saved = key.WriteDword("Brightness", static_cast<uint32_t>(m_nBrightness)) && saved;
    // Stores the window flag under this name, as LoadSettings expects. Both places must change
    // together, or the choice would be turned round at the next start.
    saved = key.WriteDword("FullScreen", m_bWindowed ? 1u : 0u) && saved;
    saved = key.WriteByte("Arrows", m_bArrows) && saved;
    // The commit is tried even after a failed write, so the values that were accepted are not
    // lost.
    saved = batch.Commit() && saved;
    if (!saved)
        RV_ReportFailedSettingsSave(*this);
}
