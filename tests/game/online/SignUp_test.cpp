// The sign-up and the online hall of fame against a loopback server: the requests' keys and
// encoding, the replies, the sign-up flow with a scripted form, and the e-mail kept out of the log.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Registry.h"
#include "game/online/RV_SignUp.h"
#include "game/players/RV_HallOfFame.h"
#include "game/players/RV_Players.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SignUpDialog.h"
#include "tests/game/players/PlayersFixture.h"
#include "tests/support/LoopbackHttpServer.h"

namespace {

using Server = LoopbackHttpServer;

// The query's (key, decoded value) pairs in order.
std::vector<std::pair<std::string, std::string>> Query(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> out;
    const size_t q = target.find('?');
    // A target without '?' gives an empty list, while one that ends in '?' still gives one pair
    // with an empty key, because the loop below handles a part before it looks for the next '&'.
    if (q == std::string::npos)
        return out;
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (true) {
        const size_t amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        const size_t eq = part.find('=');
        // Without '=', substr(0, npos) takes the whole part as the key, and the marker keeps a
        // missing '=' apart from an empty value: "a=1&b=&c" gives (a, 1), (b, empty) and (c, "<no
        // =>"). Splitting comes before decoding, so an escaped '&' or '=' stays inside its value.
        out.emplace_back(std::string(part.substr(0, eq)),
                         eq == std::string_view::npos ? "<no =>"
                                                      : plat::PercentDecode(part.substr(eq + 1)));
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

// Order and duplicates are kept, so comparing the result with an expected list also catches a
// swapped, repeated or extra key.
std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& q) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : q)
        keys.push_back(k);
    return keys;
}

// Only unreserved characters, %XX and the query's own punctuation go on the wire.
bool CleanTarget(const std::string& target) {
    // A raw space, '+', '#', control character or byte above 127 fails here. A raw '&' or '='
    // inside a value passes, since both are in the set; it shows up as a wrong pair from Query
    // instead. The count makes sure that a '?' inside a value was escaped.
    return target.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                    "0123456789-._~%/?&=") == std::string::npos &&
           std::count(target.begin(), target.end(), '?') == 1;
}

// Plays the player's part: submits the scripted fields one after the other, then cancels.
class ScriptedView final : public plat::SignUpView {
public:
    // Each scripted entry goes through the real onRegister callback, and StayOpen moves on to the
    // next entry, as if the player had corrected the form. An empty script returns false at once,
    // which is how the tests below decline the sign-up.
    bool Run(const plat::SignUpTexts&, const std::vector<std::string>& countries,
             const std::string&,
             const std::function<plat::SignUpVerdict(const plat::SignUpFields&)>& onRegister)
        override {
        ++m_nRuns;
        m_nCountries = countries.size();
        while (!m_script.empty()) {
            // Copied before the pop, because pop_front destroys the element that a reference would
            // point to.
            const plat::SignUpFields f = m_script.front();
            m_script.pop_front();
            const plat::SignUpVerdict v = onRegister(f);
            if (v != plat::SignUpVerdict::StayOpen)
                return v == plat::SignUpVerdict::Succeeded;
        }
        return false;
    }
    void Inform(std::string_view, std::string_view) override { ++m_nInforms; }

    // Run uses the entries up, so a second form in the same test starts with what the first one
    // left, often nothing. The run and message counts add up over the whole test.
    std::deque<plat::SignUpFields> m_script;
    int m_nRuns = 0;
    int m_nInforms = 0;
    size_t m_nCountries = 0;
};

// Runs the online code against a scripted form and recorded dialogs, with a real log file in the
// test's folder.
class Online : public PlayersFixture {
protected:
    void SetUp() override {
        PlayersFixture::SetUp();
        // The sign-up state is global to the process. It is cleared here and again in TearDown, so
        // that a signed-up flag or an e-mail doesn't carry over into the next test.
        RV_GetSignUpState() = {};
        m_pUseView = std::make_unique<plat::ScopedService<plat::SignUpView>>(m_view);
        m_pUseDialogs = std::make_unique<plat::ScopedService<plat::Dialogs>>(m_dialogs);
        m_pLog = std::make_unique<CRV_Log>(m_dir / "Exception.log", std::nullopt);
        m_pLog->Open();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, and before the base fixture, whose folder
        // holds the log file.
        m_pLog.reset();
        m_pUseDialogs.reset();
        m_pUseView.reset();
        RV_GetSignUpState() = {};
        PlayersFixture::TearDown();
    }
    void SetSetting(const char* name, const std::string& value) {
        CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
        // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(key.Open());
        ASSERT_TRUE(key.WriteString(name, value.c_str()));
    }
    // An absent value gives nullopt and a stored empty one gives "". The tests need the
    // difference, because declining the form stores an empty e-mail.
    std::optional<std::string> StoredEmail() {
        CRV_Registry key(RV_HKEY_CURRENT_USER, kRV_SettingsKey);
        std::string text;
        if (!key.Open() || !key.ReadString(kRV_EmailSetting, text))
            return std::nullopt;
        return text;
    }
    // Marks hall row `row` as just inserted.
    void NewRow(int row, int level, int score) {
        // The whole hall is marked old first, so that `row` ends up as the one new row even when
        // an earlier call had marked another.
        RV_MarkHallOld(*m_pFrame);
        m_pFrame->m_HallOld[row] = 0;
        m_pFrame->m_HallLevel[row] = level;
        m_pFrame->m_HallScore[row] = score;
        m_pFrame->m_bShowPost = 1;
    }

    // The view and the dialogs are declared before the pointers that install them, so they are
    // destroyed after them and the installed services don't outlive their objects.
    ScriptedView m_view;
    plat::RecordingDialogs m_dialogs;
    std::unique_ptr<plat::ScopedService<plat::SignUpView>> m_pUseView;
    std::unique_ptr<plat::ScopedService<plat::Dialogs>> m_pUseDialogs;
    std::unique_ptr<CRV_Log> m_pLog;
};

// "REGISTERED: " is 12 bytes long, at offsets 0 to 11, which puts the '0' at offset 12, where the
// sign-up looks for its result. The tests that send hall results use the same reply.
const Server::Handler kAccepting = [](int fd, const Server::Request&) {
    Server::Send(fd, Server::Reply(200, "REGISTERED: 0 ok"));
    return true;
};

} // namespace

TEST(Email, ValidityTable) {
    // In these rows an address is valid when it has an '@' and a '.', neither of them first or
    // last once spaces are left out. The dot may stand before the '@', so "x.y@z" passes, and
    // right after it, so "a@.c" passes too; "a@b" has no dot and "a@." ends in one.
    const std::pair<const char*, bool> cases[] = {
        {"a@b.c", true},   {"x.y@z", true},  {"ab.c@d", true},  {"a@b.", false},
        {".a@b", false},   {"@ab.c", false}, {"ab.c@", false},  {"abc.de", false},
        {"abc@de", false}, {"a@.", false},   {"a@b", false},    {"", false},
        {"a@.c", true},    {" a@b.c ", true}, {"a b@c.d", true},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IsValidEmail(text), valid);
    }
    // StripSpaces works in place and takes out the inner spaces as well as those at the ends.
    std::string spaced = " a b@c. d ";
    StripSpaces(spaced);
    EXPECT_EQ(spaced, "ab@c.d");
}

TEST(Email, MessageTextsAreNotFormats) {
    // The first %s is replaced and the rest is plain text: the second %s, %n, %d and the lone %
    // come out unchanged, so a message text can't make the program read arguments that aren't
    // there.
    EXPECT_EQ(RV_SubstituteFirst("Fill in %s, %s %n %d 100%", "E-mail"),
              "Fill in E-mail, %s %n %d 100%");
    // Without a %s there is no place for the argument, and it is dropped.
    EXPECT_EQ(RV_SubstituteFirst("No field %d", "x"), "No field %d");
    EXPECT_EQ(RV_Countries().size(), 237u);
    EXPECT_EQ(RV_Countries().front(), "Afghanistan");
}

TEST_F(Online, SignUpSendsEveryValueIntactInItsPlace) {
    // Each kind of value would break a target in its own way if sent raw: '&' and '=' split pairs,
    // '+' can be read as a space, '%' starts an escape, '#' starts a fragment, and CR LF ends the
    // request line. The others cover non-ASCII bytes and a long name.
    const std::string hostile[] = {
        "a&b=c", "x+y", "100%", "#f", "?q", "a/b", "a b", "tab\there", "cr\r\nlf",
        "Cote d'Ivoire", "(Korea, South)", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
        "\xC3\xA9t\xC3\xA9", std::string(255, 'N')};
    Server server(kAccepting, 20);
    SetSetting(kRV_ServerSetting, server.Base());
    for (const std::string& v : hostile) {
        SCOPED_TRACE(v.substr(0, 20));
        // The suffixes make the four text arguments differ within one request, so two swapped
        // fields can't pass. The arguments are first name, last name, e-mail, city, country.
        EXPECT_TRUE(SendSignUp(v, v + "2", "me@x.org", v + "3", v + "4"));
    }
    const std::vector<Server::Request> requests = server.Requests();
    // The loop below pairs request i with value i, which holds because the sends ran one after the
    // other and none is missing or repeated.
    ASSERT_EQ(requests.size(), std::size(hostile));
    // The keys are compared exactly as spelled and ordered here, since they are what goes over the
    // wire. COUNTRY comes before CITY, the reverse of the argument order of SendSignUp.
    const std::vector<std::string> keys = {"NEW",       "PROECT",  "EMAIL", "FIRST_NAME",
                                           "LAST_NAME", "COUNTRY", "CITY"};
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string& v = hostile[i];
        SCOPED_TRACE(v.substr(0, 20));
        const std::string& target = requests[i].target;
        // rfind with position 0 can match at the start alone, so this is a test for the prefix.
        EXPECT_EQ(target.rfind("/cgi-bin/serv_reg.pl?", 0), 0u);
        EXPECT_TRUE(CleanTarget(target)) << target;
        const auto q = Query(target);
        // An ASSERT, because the lines below index q[0] to q[6] and need the seven pairs to be
        // there.
        ASSERT_EQ(Keys(q), keys);
        EXPECT_EQ(q[0].second, "1");
        EXPECT_EQ(q[1].second, "velmorin");
        EXPECT_EQ(q[2].second, "me@x.org");
        EXPECT_EQ(q[3].second, v);
        EXPECT_EQ(q[4].second, v + "2");
        // Index 5 is COUNTRY, the last argument with suffix 4, and index 6 is CITY, with suffix 3.
        EXPECT_EQ(q[5].second, v + "4");
        EXPECT_EQ(q[6].second, v + "3");
    }
}

TEST_F(Online, SignUpRepliesAreReadAtByteTwelve) {
    struct Case {
        const char* what;
        std::string reply;
        bool accepted;
    };
    // The twelve x's fill offsets 0 to 11, so the next character is the one that decides. The
    // second body ends just before it and has to count as a refusal, not as a read past the end.
    // The last two have the right byte but the wrong status, so both status and byte must fit.
    const Case cases[] = {
        {"0 at byte 12", Server::Reply(200, "xxxxxxxxxxxx0"), true},
        {"only 12 bytes", Server::Reply(200, "xxxxxxxxxxxx"), false},
        {"1 at byte 12", Server::Reply(200, "xxxxxxxxxxxx1"), false},
        {"a 404 page with 0 at byte 12", Server::Reply(404, "xxxxxxxxxxxx0"), false},
        {"a redirect", Server::Reply(302, "xxxxxxxxxxxx0", "Location: /elsewhere\r\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler holds c by reference. That works because the server is created and destroyed
        // within one pass of the loop, while c still exists.
        Server server([&](int fd, const Server::Request&) {
            Server::Send(fd, c.reply);
            return true;
        });
        SetSetting(kRV_ServerSetting, server.Base());
        EXPECT_EQ(SendSignUp("A", "B", "a@b.c", "", ""), c.accepted);
        // One request for each case: a refusal isn't retried, and the redirect isn't followed.
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(Online, TheFlowChecksTheFieldsThenSignsUpAndStoresTheCleanEmail) {
    Server server(kAccepting);
    SetSetting(kRV_ServerSetting, server.Base());
    // The first three entries each fail one check, in turn the first name, the last name and the
    // e-mail. The fourth passes, with spaces in its e-mail and an empty country.
    m_view.m_script = {{"", "Last", "a@b.c", "", ""},
                       {"First", "", "a@b.c", "", ""},
                       {"First", "Last", "nope", "", ""},
                       {"First", "Last", " me @x.org", "Riga", ""}};
    ShowSignUpDialog(*m_pFrame, true);
    EXPECT_EQ(m_view.m_nRuns, 1);
    EXPECT_EQ(m_view.m_nCountries, 237u);
    EXPECT_EQ(m_view.m_nInforms, 4) << "three complaints and the congratulation";
    // The three refused forms never got as far as the server.
    ASSERT_EQ(server.Requests().size(), 1u);
    const auto q = Query(server.Requests()[0].target);
    // The spaces are stripped before the request is built, so the server and the settings get the
    // same address.
    EXPECT_EQ(q[2].second, "me@x.org");
    EXPECT_EQ(q[5].second, "") << "no country chosen";
    EXPECT_EQ(StoredEmail(), "me@x.org");
    EXPECT_TRUE(RV_GetSignUpState().bSignedUp);
    EXPECT_EQ(RV_GetSignUpState().bNotSignedUp, 0);
    EXPECT_EQ(m_pFrame->m_bHidden, 0);
}

TEST_F(Online, AFailedRequestKeepsAStoredEmailAndDecliningForgetsIt) {
    // Nothing listens on this port, so the request fails at the connection and there is no reply
    // to judge.
    SetSetting(kRV_ServerSetting,
               "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()));
    SetSetting(kRV_EmailSetting, "old@x.org");
    m_view.m_script = {{"First", "Last", "new@x.org", "", ""}};
    ShowSignUpDialog(*m_pFrame, true);
    // The new address isn't stored before the server has accepted it, so the old one survives both
    // in the settings and in the state in memory.
    EXPECT_EQ(StoredEmail(), "old@x.org");
    EXPECT_EQ(RV_GetSignUpState().szEmail, "old@x.org");
    EXPECT_EQ(m_view.m_nInforms, 1) << "unable to connect";

    ShowSignUpDialog(*m_pFrame, true); // the player declines
    // Declining writes an empty value rather than removing the setting. That is how the next call,
    // made with false, knows that the player was already asked and shows no form.
    EXPECT_EQ(StoredEmail(), "");
    EXPECT_TRUE(RV_GetSignUpState().bSignedUp) << "the flags stay as the store had them";

    ShowSignUpDialog(*m_pFrame, false); // a stored (empty) value: no form
    EXPECT_EQ(m_view.m_nRuns, 2);
    EXPECT_EQ(RV_GetSignUpState().bNotSignedUp, 1);
}

// The e-mail (or a declined sign-up's empty one) is kept in the settings file: a save of it that
// fails is said once per run, naming the file, and one that succeeds says nothing.
TEST_F(Online, AnEmailThatCannotBeKeptIsSaidOnceAndAKeptOneSaysNothing) {
    // The script is empty from the start, so every form in this test is declined, and each decline
    // tries to store an empty e-mail.
    ShowSignUpDialog(*m_pFrame, true); // the player declines
    EXPECT_EQ(StoredEmail(), "");
    EXPECT_TRUE(m_dialogs.m_calls.empty());

    // The settings now live where no file can be made: under a plain file.
    std::ofstream(m_dir / "plain") << "x";
    const std::string unsaved = m_dir / "plain/registry.ini";
    // The installed service refers to the old store, so it is released before that store is
    // replaced; the new one is installed once it exists.
    m_pUseStore.reset();
    m_pStore = std::make_unique<plat::SettingsStore>(unsaved);
    m_pUseStore = std::make_unique<plat::ScopedService<plat::SettingsStore>>(*m_pStore);
    for (int i = 0; i < 2; ++i)
        ShowSignUpDialog(*m_pFrame, true);
    // One form from before the move and two after it. Both later saves fail, yet a single message
    // is recorded.
    EXPECT_EQ(m_view.m_nRuns, 3);
    ASSERT_EQ(m_dialogs.m_calls.size(), 1u);
    EXPECT_NE(m_dialogs.m_calls[0].text.find(unsaved + " could not be saved ("), std::string::npos)
        << m_dialogs.m_calls[0].text;
}

TEST_F(Online, SendingTheNewRowSignsUpOnceAndClearsTheSendButton) {
    Server server(kAccepting, 8);
    SetSetting(kRV_ServerSetting, server.Base());
    NewRow(2, 7, 4500);
    m_view.m_script = {{"First", "Last", "me@x.org", "", "Latvia"}};
    // Nobody is signed up yet, so this call first shows the form and registers, and then sends the
    // row. The server sees two requests from it.
    RV_SendResults(*m_pFrame, RV_GameMode::Arcade);
    EXPECT_EQ(m_pFrame->m_bShowPost, 0);
    NewRow(0, 12, 99);
    RV_SendResults(*m_pFrame, RV_GameMode::Puzzle);
    EXPECT_EQ(m_view.m_nRuns, 1) << "signed up by the first send";

    RV_MarkHallOld(*m_pFrame); // no new row: nothing is sent
    RV_SendResults(*m_pFrame, RV_GameMode::Strategy);

    const std::vector<Server::Request> r = server.Requests();
    // The registration comes first, at r[0], then the two results. The call without a new row adds
    // nothing.
    ASSERT_EQ(r.size(), 3u);
    using Q = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(r[1].target.rfind("/cgi-bin/velm_hof_add.pl?", 0), 0u);
    EXPECT_EQ(Query(r[1].target), (Q{{"eml", "me@x.org"}, {"sc", "4500"}, {"lvl", "7"},
                                     {"hall", "arcade"}}));
    // The Puzzle result carries the row's level, 12, but a fixed score of 1 in place of the row's
    // 99.
    EXPECT_EQ(Query(r[2].target),
              (Q{{"eml", "me@x.org"}, {"sc", "1"}, {"lvl", "12"}, {"hall", "puzzle"}}));

    // The e-mail went only to the server.
    m_pLog->Close();
    // Finding this line first shows that the log was really written; in an empty file the two
    // searches below would succeed without proving anything.
    EXPECT_NE(ReadFile(m_dir / "Exception.log").find("INFO: The result was sent"),
              std::string::npos);
    EXPECT_EQ(ReadFile(m_dir / "Exception.log").find("me@x.org"), std::string::npos);
    // The address is also looked for in its encoded form, since a logged request target would hold
    // '@' as %40.
    EXPECT_EQ(ReadFile(m_dir / "Exception.log").find("me%40x.org"), std::string::npos);
}

TEST_F(Online, AFailedSendKeepsTheButtonAndAnUnsetServerSendsNothing) {
    Server server([](int fd, const Server::Request&) {
        Server::Send(fd, Server::Reply(500, "down"));
        return true;
    });
    SetSetting(kRV_ServerSetting, server.Base());
    SetSetting(kRV_EmailSetting, "me@x.org");
    // The player is set up as already signed up, so the sends go straight to the result and no
    // form opens.
    RV_GetSignUpState().bSignedUp = true;
    RV_GetSignUpState().szEmail = "me@x.org";
    NewRow(0, 3, 300);
    RV_SendResults(*m_pFrame, RV_GameMode::Strategy);
    // The flag stays set after a refused send, so the result can be sent again.
    EXPECT_EQ(m_pFrame->m_bShowPost, 1);
    EXPECT_EQ(server.Requests().size(), 1u);

    // An empty setting, a plain http address on another host and a file address: each has to end
    // in a message, for the send as well as for the hall page, and none may reach the server
    // above.
    for (const char* setting : {"", "http://games.example.org", "file:///etc"}) {
        SCOPED_TRACE(setting);
        SetSetting(kRV_ServerSetting, setting);
        // Cleared for each setting, so that the two messages counted below are this setting's own.
        m_dialogs.m_calls.clear();
        RV_SendResults(*m_pFrame, RV_GameMode::Strategy);
        EXPECT_FALSE(RV_OpenHallPage(*m_pFrame));
        EXPECT_EQ(m_dialogs.m_calls.size(), 2u) << "unable to connect, twice";
    }
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(m_view.m_nRuns, 0);
}

TEST(OnlinePages, AddressesOfTheHallAndGamesPages) {
    const plat::ServerAddress server = *plat::ParseServerAddress("https://games.example.org/");
    // The server address was given with a trailing slash, and the page address still has a single
    // slash after the host.
    EXPECT_EQ(RV_HallPageUrl(server, RV_GameMode::Puzzle),
              "https://games.example.org/cgi-bin/velm_hof.pl?hall=puzzle");
    EXPECT_EQ(RV_HallPageUrl(server, RV_GameMode::Strategy),
              "https://games.example.org/cgi-bin/velm_hof.pl?hall=strategy");
    // A value outside the enum falls back to the arcade hall, so the address never lacks a hall
    // name.
    EXPECT_EQ(RV_HallPageUrl(server, static_cast<RV_GameMode>(7)),
              "https://games.example.org/cgi-bin/velm_hof.pl?hall=arcade");
    EXPECT_EQ(RV_GamesPageUrl(server), "https://games.example.org/games");
}
