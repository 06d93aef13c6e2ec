#pragma once
// The player's sign-up with the maker's web site and the online hall of fame: one HTTP GET each,
// to the server whose base address is a setting ("OnlineServer", unset by default: then nothing
// is sent and the player is told the server cannot be reached). The e-mail identifies the player
// online; it is kept in the settings ("Email") and never written to the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/Http.h"

class CRV_GameMainFrame;
enum class RV_GameMode : int32_t;

inline constexpr const char* kRV_ServerSetting = "OnlineServer";
inline constexpr const char* kRV_EmailSetting = "Email";

// Process-wide, main thread only.
struct RV_SignUpState {
    bool bSignedUp = false;
    uint8_t bNotSignedUp = 0; // the form variable "registration"
    std::optional<std::string> szEmail;
};
RV_SignUpState& RV_GetSignUpState();

// At least 4 characters; the first '@' and the first '.' each neither first nor last.
bool IsValidEmail(std::string_view text);
// Removes every blank (character 32).
void StripSpaces(std::string& text);
// The text with its first "%s" replaced by `value`; every other '%' stays as it is.
std::string RV_SubstituteFirst(std::string_view format, std::string_view value);

// The 237 countries of the sign-up form, in the order they are added.
const std::vector<std::string>& RV_Countries();

// The configured server, or nothing when unset or not an address the game may use.
std::optional<plat::ServerAddress> RV_GetServerAddress();

// The requests' and pages' addresses: every value percent-encoded, keys in their fixed order.
std::string RV_SignUpUrl(const plat::ServerAddress& server, std::string_view email,
                         std::string_view firstName, std::string_view lastName,
                         std::string_view country, std::string_view city);
std::string RV_ScoreUrl(const plat::ServerAddress& server, std::string_view email, int32_t score,
                        int32_t level, std::string_view hall);
std::string RV_HallPageUrl(const plat::ServerAddress& server, RV_GameMode mode);
std::string RV_GamesPageUrl(const plat::ServerAddress& server);
// "strategy", "puzzle" or "arcade" (any other mode number).
const char* RV_OnlineHallName(RV_GameMode mode);

// True when the server accepted the sign-up: a 2xx reply whose byte 12 is '0'.
bool SendSignUp(std::string_view firstName, std::string_view lastName, std::string_view email,
                std::string_view city, std::string_view country);
// True when the server took the result (a 2xx reply).
bool SendScore(std::string_view email, int32_t score, int32_t level, std::string_view hall);

// The sign-up flow: reads the stored e-mail; unless one is stored (even empty) and `force` is
// false, runs the sign-up form and stores its outcome. Then hides the cursor and lets frames run
// again (m_bHidden cleared).
void ShowSignUpDialog(CRV_GameMainFrame& frame, bool force);

// --- what the hall, help and registration commands do ---
// Sends the row just inserted into the frame's hall (Puzzle: score 1), signing the player up
// first when needed; clears m_bShowPost once the server took it. Without a new row nothing is
// sent.
void RV_SendResults(CRV_GameMainFrame& frame, RV_GameMode hall);
// Opens the online hall of the frame's mode, or the games page, in the browser.
bool RV_OpenHallPage(CRV_GameMainFrame& frame);
bool RV_OpenGamesPage(CRV_GameMainFrame& frame);
// Hides the game window, runs the sign-up form and shows the window again.
void RV_ShowRegistration(CRV_GameMainFrame& frame);
