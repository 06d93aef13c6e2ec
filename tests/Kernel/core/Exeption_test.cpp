/*
 * Checks the engine's exceptions from the source path to the finished text: the module name cut
 * from the path, the text with and without a message, and the flags a fatal throw carries to its
 * handler. The formatter and the message tables that supply the messages are checked here as well.
 */
#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_TextFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Both separators count on every platform, and in a mixed path the last of either kind decides. An
// empty path gives an empty name.
TEST(Exeption, ModuleNameIsTheFileNameOfEitherKindOfPath) {
    struct Case {
        const char* path;
        const char* module;
    } cases[] = {
        {"C:\\Work\\Kernel\\RV_NameServer.cpp", "RV_NameServer.cpp"},
        {"/work/Kernel/RV_NameServer.cpp", "RV_NameServer.cpp"},
        {"Kernel\\sub/RV_Mixed.cpp", "RV_Mixed.cpp"},
        {"RV_Plain.cpp", "RV_Plain.cpp"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ModuleNameFromPath(c.path), c.module) << c.path;
}

TEST(Exeption, TextWithAndWithoutMessage) {
    const std::string longMessage(3000, 'm');
    // A null message drops the colon and the line break too, so the text ends after the word
    // exception.
    struct Case {
        CRV_Exeption e;
        std::string text;
    } cases[] = {
        {CRV_Exeption("/src/Kernel/RV_IO.cpp", 42, "File Size is Zero PathID=7\n"),
         "Line 42 in module RV_IO.cpp throw exception:\nFile Size is Zero PathID=7\n"},
        {CRV_Exeption("C:\\src\\RV_IO.cpp", 7, nullptr),
         "Line 7 in module RV_IO.cpp throw exception"},
        // A message is never a format, and is not cut.
        {CRV_Exeption("RV_IO.cpp", 1, "100% %s %n"),
         "Line 1 in module RV_IO.cpp throw exception:\n100% %s %n"},
        {CRV_Exeption("RV_IO.cpp", 1, longMessage),
         "Line 1 in module RV_IO.cpp throw exception:\n" + longMessage},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.GetText(), c.text);
        EXPECT_EQ(std::string(c.e.what()), c.text);
        // A plain exception is neither fatal nor has a text for the user.
        EXPECT_EQ(c.e.m_bFatal, 0);
        EXPECT_EQ(c.e.m_szUserText, nullptr);
    }
}

TEST(Exeption, FatalCarriesItsFlagsAndCopiesShareTheMessage) {
    const std::string message = FormatString(g_aIOErrors[3], IdArg(0xFFFFFFFFu));
    // The throw must stay exactly two lines below this one, or the line check in the handler
    // fails.
    const int line = __LINE__ + 2;
    try {
        RV_THROW_FATAL(message, g_szInterfaceFileUserText, false, true);
    } catch (const CRV_Exeption& e) {
        // Caught by reference to the base; the cast shows that the thrown object is still the
        // fatal type.
        const auto* fatal = dynamic_cast<const CRV_FatalExeption*>(&e);
        ASSERT_NE(fatal, nullptr);
        EXPECT_EQ(e.m_bFatal, 1);
        EXPECT_EQ(e.m_bReport, 0);
        EXPECT_EQ(e.m_bSecondFlag, 1);
        EXPECT_EQ(e.m_szUserText, g_szInterfaceFileUserText);
        EXPECT_STREQ(e.m_szModule, "Exeption_test.cpp");
        EXPECT_EQ(e.m_nLine, line);
        // A 32-bit ID prints as on Windows: 0xFFFFFFFF is -1.
        ASSERT_TRUE(e.m_szMessage);
        EXPECT_NE(e.m_szMessage->find(" -1,\n"), std::string::npos) << *e.m_szMessage;
        const CRV_FatalExeption copy = *fatal;
        // Comparing addresses, not contents, proves that the copy shares the message string.
        EXPECT_EQ(copy.m_szMessage.get(), e.m_szMessage.get());
        EXPECT_EQ(copy.GetText(), e.GetText());
    }
}

TEST(Exeption, FormatStringCutsAt1023Characters) {
    // Lengths on both sides of the limit: 1022 and 1023 pass whole, 1024 and 5000 are cut to 1023.
    for (size_t n : {0u, 1022u, 1023u, 1024u, 5000u}) {
        const std::string s = FormatString("%s", std::string(n, 'x').c_str());
        EXPECT_EQ(s.size(), n < 1023 ? n : 1023) << n;
    }
    // A %s inside an argument is plain text, and 0x80000000 prints as the lowest signed 32-bit
    // number.
    EXPECT_EQ(FormatString("%d|%s|%ld", -5, "a%sb", IdArg(0x80000000u)), "-5|a%sb|-2147483648");
}

TEST(Exeption, MessageTablesAreWindows1251) {
    // "Ошибка" and "Невозможно" in Windows-1251.
    EXPECT_EQ(std::memcmp(g_aStreamErrors[0], "\xCE\xF8\xE8\xE1\xEA\xE0 ", 7), 0);
    // The expected bytes are written as escapes, so this file's own encoding cannot affect the
    // result. Ten letters and the space after them make 11 bytes.
    EXPECT_EQ(std::memcmp(g_aIOErrors[0], "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE ", 11), 0);
}

} // namespace
