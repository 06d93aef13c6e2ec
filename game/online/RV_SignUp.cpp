/*
 * Builds the addresses of the online hall of fame, sends sign-ups and scores to it, and runs the
 * form that collects the player's data. Each request or page starts from RV_GetServerAddress,
 * which reads the setting afresh, so a changed setting counts from the next call on.
 * ShowSignUpDialog fills the process-wide sign-up state from the stored e-mail and from the form;
 * RV_SendResults reads that state afterwards to put an e-mail on the score. The window is hidden
 * before the form and shown after it.
 */
#include "game/online/RV_SignUp.h"

#include <algorithm>

#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Registry.h"
#include "Kernel/resource/RV_NameServer.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/resource/RV_TextServer.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_GameWindow.h"
#include "game/players/RV_HallOfFame.h"
#include "game/players/RV_Players.h"
#include "platform/base/Paths.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SignUpDialog.h"
#include "platform/process/Spawn.h"
#include "platform/window/Cursor.h"

namespace {

constexpr size_t kMinEmailLength = 4;
// Zero-based index into the reply body, so a usable reply has at least 13 bytes.
constexpr size_t kSignUpStatusOffset = 12;
constexpr int32_t kPuzzleSentScore = 1;
constexpr const char* kSignUpPath = "/cgi-bin/serv_reg.pl";
constexpr const char* kScorePath = "/cgi-bin/velm_hof_add.pl";
constexpr const char* kHallPagePath = "/cgi-bin/velm_hof.pl";
constexpr const char* kGamesPagePath = "/games";
constexpr const char* kProjectName = "velmorin";
constexpr const char* kSignUpPicture = "Resource\\SignUp.png";

// `value` is a view: the string behind it has to live until BuildUrl has returned.
struct QueryPart {
    const char* key;
    std::string_view value;
};

// Only the values are percent-encoded; path and keys go in as they are, so they must already be
// fit for a URL. The first pair is joined with '?' and later ones with '&': {"hall", "puzzle"}
// gives "?hall=puzzle". An empty query adds nothing after the path.
std::string BuildUrl(const plat::ServerAddress& server, const char* path,
                     std::initializer_list<QueryPart> query) {
    std::string url = server.ToString() + path;
    char sep = '?';
    for (const QueryPart& q : query) {
        url += sep;
        url += q.key;
        url += '=';
        url += plat::PercentEncode(q.value);
        sep = '&';
    }
    return url;
}

// A text resource by name in the current language; empty when there is none.
std::string NamedText(CRV_GameMainFrame& frame, const char* name) {
    if (!frame.m_pNameServer || !frame.m_pResourceServers)
        return {};
    CRV_TextServer* texts = frame.m_pResourceServers->GetTextServer();
    if (!texts)
        return {};
    // A text that cannot be loaded becomes an empty string, so callers show a blank label and need
    // no error path of their own.
    return texts->LoadText(frame.m_pNameServer->GetIDByName(name)).value_or(std::string());
}

void TellUnableToConnect(CRV_GameMainFrame& frame) {
    plat::GetDialogs().MessageBox(NamedText(frame, "Text_Reg_Title.msg"),
                                  NamedText(frame, "Text_Unable_to_connect.msg"),
                                  plat::MessageIcon::Information);
}

// A frame without an application only gets its flag set, and HideWindow is not called.
void HideGameWindow(CRV_GameMainFrame& frame) {
    if (frame.m_pApplication)
        frame.HideWindow();
    else
        frame.m_bHidden = 1;
}

// Leaves m_bHidden alone; ShowSignUpDialog clears it, which the callers run between hiding and
// showing.
void ShowGameWindow(CRV_GameMainFrame& frame) {
    if (frame.m_hWnd)
        frame.m_hWnd->Show();
}

} // namespace

RV_SignUpState& RV_GetSignUpState() {
    // Created on the first call and shared by all callers, so what one sign-up form sets is still
    // there for the next score sent.
    static RV_SignUpState state;
    return state;
}

bool IsValidEmail(std::string_view text) {
    // Also keeps `last` below from wrapping around on an empty text.
    if (text.size() < kMinEmailLength)
        return false;
    const size_t at = text.find('@');
    const size_t dot = text.find('.');
    const size_t last = text.size() - 1;
    // Only positions are tested, not the order of the two characters: in "a.b@c" the dot is at 1,
    // the '@' at 3 and the last index is 4, so it passes; "a@b." fails because its dot is last.
    return at != std::string_view::npos && at != 0 && at != last && dot != std::string_view::npos &&
           dot != 0 && dot != last;
}

void StripSpaces(std::string& text) {
    // std::remove only moves the kept characters forward and returns their new end; erase then
    // cuts off the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
}

std::string RV_SubstituteFirst(std::string_view format, std::string_view value) {
    const size_t at = format.find("%s");
    if (at == std::string_view::npos)
        return std::string(format);
    // With "Enter %s!" and "City", `at` is 6: "Enter " is kept, "City" added, and copying resumes
    // at 8 with "!". The inserted value is not searched for another "%s".
    std::string out(format.substr(0, at));
    out += value;
    out += format.substr(at + 2);
    return out;
}

std::optional<plat::ServerAddress> RV_GetServerAddress() {
    CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
    std::string text;
    // A missing key, a missing value and an empty value all count as unset and stay silent; only a
    // text that fails to parse is logged.
    if (!key.Open() || !key.ReadString(kRV_ServerSetting, text) || text.empty())
        return std::nullopt;
    std::optional<plat::ServerAddress> server = plat::ParseServerAddress(text);
    if (!server)
        RV_GetLog().Write("WARNING: The online server setting is not an https address (or an "
                          "http one on this machine); the online features are off\n");
    return server;
}

const char* RV_OnlineHallName(RV_GameMode mode) {
    switch (mode) {
    case RV_GameMode::Strategy:
        return "strategy";
    case RV_GameMode::Puzzle:
        return "puzzle";
    case RV_GameMode::Arcade:
        break;
    }
    return "arcade";
}

std::string RV_SignUpUrl(const plat::ServerAddress& server, std::string_view email,
                         std::string_view firstName, std::string_view lastName,
                         std::string_view country, std::string_view city) {
    return BuildUrl(server, kSignUpPath,
                    {{"NEW", "1"},
                     {"PROECT", kProjectName},
                     {"EMAIL", email},
                     {"FIRST_NAME", firstName},
                     {"LAST_NAME", lastName},
                     {"COUNTRY", country},
                     {"CITY", city}});
}

std::string RV_ScoreUrl(const plat::ServerAddress& server, std::string_view email, int32_t score,
                        int32_t level, std::string_view hall) {
    // These locals own the digits that the query's views point to while BuildUrl copies them.
    const std::string sc = std::to_string(score);
    const std::string lvl = std::to_string(level);
    return BuildUrl(server, kScorePath,
                    {{"eml", email}, {"sc", sc}, {"lvl", lvl}, {"hall", hall}});
}

std::string RV_HallPageUrl(const plat::ServerAddress& server, RV_GameMode mode) {
    return BuildUrl(server, kHallPagePath, {{"hall", RV_OnlineHallName(mode)}});
}

std::string RV_GamesPageUrl(const plat::ServerAddress& server) {
    return BuildUrl(server, kGamesPagePath, {});
}

bool SendSignUp(std::string_view firstName, std::string_view lastName, std::string_view email,
                std::string_view city, std::string_view country) {
    const std::optional<plat::ServerAddress> server = RV_GetServerAddress();
    if (!server)
        return false;
    // The URL builder takes country before city, while this function takes city before country.
    // All are string views, so a swap would still compile.
    const std::string url = RV_SignUpUrl(*server, email, firstName, lastName, country, city);
    // Measured after encoding, where one byte can take three characters. Too long a request is not
    // sent and looks to the caller like a refused one.
    if (url.size() > plat::kMaxUrlLength)
        return false;
    const plat::HttpReply reply = plat::GetHttpClient().Get(url);
    // The size test has to come before the index: a 12-byte body is turned down without reading
    // past its end.
    return reply.Ok() && reply.body.size() > kSignUpStatusOffset &&
           reply.body[kSignUpStatusOffset] == '0';
}

bool SendScore(std::string_view email, int32_t score, int32_t level, std::string_view hall) {
    const std::optional<plat::ServerAddress> server = RV_GetServerAddress();
    if (!server)
        return false;
    const std::string url = RV_ScoreUrl(*server, email, score, level, hall);
    if (url.size() > plat::kMaxUrlLength)
        return false;
    // Unlike a sign-up, the reply's body is not looked at.
    return plat::GetHttpClient().Get(url).Ok();
}

void ShowSignUpDialog(CRV_GameMainFrame& frame, bool force) {
    RV_SignUpState& state = RV_GetSignUpState();
    CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
    key.Open();
    std::string stored;
    // Whether the value exists is kept apart from its content: a missing one means no answer was
    // stored yet, an empty one that the player declined.
    const bool exists = key.ReadString(kRV_EmailSetting, stored);
    if (exists && !stored.empty()) {
        state.bSignedUp = true;
        state.bNotSignedUp = 0;
        state.szEmail = stored;
    } else {
        // szEmail is not reset here, so an address set earlier in this run remains.
        state.bSignedUp = false;
        state.bNotSignedUp = 1;
    }

    // With `force` false an empty stored e-mail is enough to skip the form; with `force` true it
    // opens even for a player already signed up.
    if (!exists || force) {
        const char* title = "Text_Reg_Title.msg";
        plat::SignUpView& view = plat::GetSignUpView();
        plat::SignUpTexts texts;
        texts.caption = NamedText(frame, title);
        texts.intro = NamedText(frame, "Text_Reg_1.msg");
        texts.details = NamedText(frame, "Text_Reg_2.msg");
        texts.explanation = NamedText(frame, "Text_Reg_3.msg");
        texts.firstName = NamedText(frame, "Text_First_name.msg");
        texts.lastName = NamedText(frame, "Text_Last_name.msg");
        texts.email = NamedText(frame, "Text_E_mail.msg");
        texts.city = NamedText(frame, "Text_City.msg");
        texts.country = NamedText(frame, "Text_Country.msg");
        texts.registerNow = NamedText(frame, "Text_But_Register_Now.msg");
        texts.doNotRegister = NamedText(frame, "Text_But_Do_not_register_now.msg");
        std::string picture =
            plat::EngineToDiskPath(plat::ProgramFolder(), kSignUpPicture).value_or(std::string());
        // A picture that is not on disk is passed as an empty path.
        if (!picture.empty() && !plat::FileExists(picture))
            picture.clear();

        bool requestFailed = false;
        // Captures this function's locals by reference, so it may run only while the form is up.
        // Its verdict tells the form whether to stay open.
        const auto onRegister = [&](const plat::SignUpFields& f) {
            const char* missing = nullptr;
            // The first field that fails is the one named to the player; city and country may stay
            // empty.
            if (f.firstName.empty())
                missing = "Text_First_name.msg";
            else if (f.lastName.empty())
                missing = "Text_Last_name.msg";
            else if (f.email.empty() || !IsValidEmail(f.email))
                missing = "Text_E_mail.msg";
            if (missing) {
                view.Inform(texts.caption, RV_SubstituteFirst(NamedText(frame, "Text_Fill_in_the.msg"),
                                                              NamedText(frame, missing)));
                return plat::SignUpVerdict::StayOpen;
            }
            std::string email = f.email;
            StripSpaces(email);
            if (SendSignUp(f.firstName, f.lastName, email, f.city, f.country)) {
                view.Inform(texts.caption, NamedText(frame, "Text_Congratulations.msg"));
                // Set only once the server has accepted, so a refused address never reaches the
                // state or the settings.
                state.szEmail = email;
                return plat::SignUpVerdict::Succeeded;
            }
            // Read after the form closes, to tell a failed request from a player who declined.
            requestFailed = true;
            view.Inform(texts.caption, NamedText(frame, "Text_Unable_to_connect.msg"));
            return plat::SignUpVerdict::Failed;
        };

        // Starts true because one path below writes nothing and must not be reported as a failed
        // save.
        bool saved = true;
        if (view.Run(texts, RV_Countries(), picture, onRegister)) {
            state.bSignedUp = true;
            state.bNotSignedUp = 0;
            if (state.szEmail)
                saved = key.WriteString(kRV_EmailSetting, state.szEmail->c_str());
            RV_GetLog().Write("INFO: The player signed up\n");
        } else if (!(requestFailed && exists && !stored.empty())) {
            // Declined: remembered as an empty e-mail. A request that failed keeps an e-mail that
            // was stored before.
            saved = key.WriteString(kRV_EmailSetting, "");
        }
        if (!saved)
            RV_ReportFailedSettingsSave(frame);
    }
    key.Close();
    if (frame.m_pApplication)
        frame.GetCursor().ShowCursor(false);
    // Cleared also when the form was skipped, since callers may have set it by hiding the window.
    frame.m_bHidden = 0;
}

void RV_SendResults(CRV_GameMainFrame& frame, RV_GameMode hall) {
    int32_t row = -1;
    // The new row is the first one whose m_HallOld entry is 0; the loop ends as soon as `row` is
    // set.
    for (int32_t i = 0; i < kRV_HallRows && row < 0; ++i)
        if (frame.m_HallOld[i] == 0)
            row = i;
    if (row < 0)
        return;
    // Checked before the form, so the player is not asked for data that could not be sent.
    if (!RV_GetServerAddress()) {
        TellUnableToConnect(frame);
        return;
    }
    const int32_t score = hall == RV_GameMode::Puzzle ? kPuzzleSentScore : frame.m_HallScore[row];
    const int32_t level = frame.m_HallLevel[row];
    RV_SignUpState& state = RV_GetSignUpState();
    if (!state.bSignedUp) {
        HideGameWindow(frame);
        ShowSignUpDialog(frame, true);
        ShowGameWindow(frame);
    }
    // Without an e-mail, as after a declined first sign-up, the result is dropped without a
    // message.
    if (!state.szEmail)
        return;
    if (SendScore(*state.szEmail, score, level, RV_OnlineHallName(hall))) {
        RV_GetLog().Write("INFO: The result was sent to the online hall of fame\n");
        if (state.bSignedUp)
            frame.m_bShowPost = 0;
    } else {
        RV_GetLog().Write("WARNING: The online hall of fame did not take the result\n");
    }
}

bool RV_OpenHallPage(CRV_GameMainFrame& frame) {
    const std::optional<plat::ServerAddress> server = RV_GetServerAddress();
    if (!server) {
        TellUnableToConnect(frame);
        return false;
    }
    // The page follows the frame's current mode, whereas RV_SendResults is told its hall by the
    // caller.
    return plat::OpenUrl(RV_HallPageUrl(*server, frame.m_nMode));
}

bool RV_OpenGamesPage(CRV_GameMainFrame& frame) {
    const std::optional<plat::ServerAddress> server = RV_GetServerAddress();
    if (!server) {
        TellUnableToConnect(frame);
        return false;
    }
    return plat::OpenUrl(RV_GamesPageUrl(*server));
}

void RV_ShowRegistration(CRV_GameMainFrame& frame) {
    // Tested before hiding, so this early return leaves the window as it was.
    if (!RV_GetServerAddress()) {
        TellUnableToConnect(frame);
        return;
    }
    HideGameWindow(frame);
    ShowSignUpDialog(frame, true);
    ShowGameWindow(frame);
}
