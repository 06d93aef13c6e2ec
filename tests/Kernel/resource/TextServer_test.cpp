/*
 * Checks how message resources become text: first the choice of language within one message, then
 * the path from a resource ID through a pack to a cached string. The first test hands ReadText a
 * reader over bytes in memory, so it needs no IO manager. The second builds a small pack with
 * good, empty and cut-off entries and asks one server for them in turn, so its cache and its error
 * count carry over from step to step.
 */
#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "Kernel/resource/RV_TextServer.h"
#include "tests/support/ContentFixture.h"
#include "tests/support/ResourceTestHelpers.h"

using content::BuildMsg;
using content::ByteWriter;
using content::Content;

TEST(TextServer, TheLanguageChoice) {
    const struct {
        std::vector<content::MsgText> texts;
        int32_t language;
        const char* expected;
    } cases[] = {
        {{{1049, "ru"}, {1033, "en"}}, 1033, "en"},
        {{{1049, "ru"}, {1033, "en"}}, 1049, "ru"},
        {{{1049, "ru"}, {1033, "en"}}, 1036, "ru"},    // no match: the first
        {{{1033, "one"}, {1033, "two"}}, 1033, "two"}, // the last match wins
        {{{1049, "Привет"}, {1033, ""}}, 1033, ""},    // length 0
        {{{1033, "a"}, {1031, "bb"}, {1036, "ccc"}}, 1036, "ccc"},
        {{}, 1033, ""}, // no languages: the empty text
    };
    for (const auto& c : cases) {
        // The message is built once for its bytes and once for its size, so the reader spans
        // exactly the whole message.
        auto reader = plat::ResourceReader(plat::ReadOnlyFile::FromMemory(BuildMsg(c.texts)), 0,
                                           BuildMsg(c.texts).size());
        CRV_TextServer server(nullptr, c.language);
        EXPECT_EQ(server.ReadText(reader), c.expected) << c.language << " " << c.expected;
    }
}

TEST(TextServer, GetTextCachesAndFallsBackToABlank) {
    Content c;
    const int objects = c.AddGroup("Objects", NT_OBJECT, "\\Objects\\");
    const ResourceID notText = c.AddEntry(objects, "o.god", BuildMsg({{1033, "object"}}));
    const int texts = c.AddGroup("Texts", NT_TEXT, "\\Texts\\");
    const ResourceID hello =
        c.AddEntry(texts, "Hello.msg", BuildMsg({{1049, "Привет"}, {1033, "Hello"}}));
    // The lengths say 10 bytes, the resource holds 3; the next resource must not be read.
    const ResourceID cut =
        c.AddEntry(texts, "Cut.msg", ByteWriter().U16(1).U16(1033).U16(10).Bytes("abc").Take());
    c.AddEntry(texts, "Next.msg", BuildMsg({{1033, "defghijklmnop"}}));
    const ResourceID empty = c.AddEntry(texts, "Empty.msg", "");
    auto fx = content::testing::MakePackFixture(c);

    ScopedLog log;
    CRV_TextServer server(fx->io.get(), 1033);
    const char* first = server.GetText(hello);
    EXPECT_STREQ(first, "Hello");
    EXPECT_EQ(server.GetText(hello), first); // cached: the same text
    // The next five requests fail in different ways, yet each gives a one-space string and not
    // null.
    EXPECT_STREQ(server.GetText(RV_NONE_ID), " ");
    EXPECT_STREQ(server.GetText(notText), " ");
    EXPECT_STREQ(server.GetText(MakeResourceID(1, 40)), " ");
    EXPECT_STREQ(server.GetText(empty), " ");
    EXPECT_STREQ(server.GetText(cut), " ");
    EXPECT_EQ(log.Count("ERROR: "), 2); // one line per damaged read: not cached, tried again
    EXPECT_STREQ(server.GetText(cut), " ");
    EXPECT_EQ(log.Count("ERROR: "), 3);
    EXPECT_EQ(server.LoadText(hello), "Hello");

    // Hello is cached in English by now; with true the next request gives the Russian text without
    // a Reset in between. Below, false is passed after an explicit Reset.
    server.SetLanguage(1049, true);
    EXPECT_STREQ(server.GetText(hello), "Привет");
    server.Reset();
    server.SetLanguage(1033, false);
    EXPECT_STREQ(server.GetText(hello), "Hello");
}
