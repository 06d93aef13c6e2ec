/*
 * Checks how list text is split into wave groups, running one table of cases through two routes:
 * straight from a string and through a stdio stream. Both routes must yield the same groups, so a
 * difference in how either one fetches bytes shows up as a failure of that case on one side only.
 * A separate test feeds the same unfinished list through a stream that breaks and one that simply
 * ends, since the groups alone need not tell the two apart.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tools/converter/ListFile.h"
#include "tests/converter/Support.h"

namespace tollvane {

// GoogleTest finds this by argument-dependent lookup, so it sits in the namespace of WaveGroup
// rather than in the unnamed one below. Brackets around each input keep an empty name visible:
// output "out.wav" with inputs "" and "a.ogg" prints as {out.wav: [] [a.ogg]}.
void PrintTo(const WaveGroup& g, std::ostream* os) {
    *os << "{" << g.output << ":";
    for (const auto& i : g.inputs) {
        *os << " [" << i << "]";
    }
    *os << (g.outputCut ? " (output cut)}" : "}");
}

namespace {

struct ListCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    std::vector<WaveGroup> groups;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

// Longer than the 511 bytes kept of a line: of these 600, the last 89 must vanish and not turn up
// as an input.
const std::string kLong(600, 'x');

std::vector<ListCase> Cases() {
    // A group counts once its output line has been read, even with no end marker; a start marker
    // alone gives none. An empty line ends the list outside a group, but is an input inside one.
    return {
        {"CrLf",
         "wav==========\r\nout.wav\r\na.ogg\r\nb.ogg\r\nend==========\r\n",
         {{"out.wav", {"a.ogg", "b.ogg"}}}},
        {"LfOnly", "wav==========\nout.wav\na.ogg\nend==========\n", {{"out.wav", {"a.ogg"}}}},
        {"LoneCr", "wav==========\rout.wav\ra.ogg\rend==========\r", {{"out.wav", {"a.ogg"}}}},
        // The byte after a lone CR starts the next line and is kept.
        {"CrThenByte",
         "wav==========\rout.wav\rxa.ogg\r\nend==========",
         {{"out.wav", {"xa.ogg"}}}},
        {"UpperCaseMarkers",
         "WAV==========\r\nOut.WAV\r\nA.ogg\r\nEnd==========\r\n",
         {{"Out.WAV", {"A.ogg"}}}},
        // A marker with trailing blanks is no marker: outside a group it is skipped.
        {"MarkerWithBlanks",
         "wav========== \r\nnot.wav\r\nwav==========\r\nout.wav\r\nend==========\r\n",
         {{"out.wav", {}}}},
        {"TextBetweenGroups",
         "notes\r\nwav==========\r\n1.wav\r\na.ogg\r\nend==========\r\nmore notes\r\n"
         "wav==========\r\n2.wav\r\nb.ogg\r\nc.ogg\r\nend==========\r\n",
         {{"1.wav", {"a.ogg"}}, {"2.wav", {"b.ogg", "c.ogg"}}}},
        {"EmptyLineEndsList",
         "wav==========\r\n1.wav\r\na.ogg\r\nend==========\r\n\r\nwav==========\r\n2.wav\r\n"
         "end==========\r\n",
         {{"1.wav", {"a.ogg"}}}},
        {"EmptyLineInGroupIsAnInput",
         "wav==========\nout.wav\n\na.ogg\nend==========\n",
         {{"out.wav", {"", "a.ogg"}}}},
        {"EofInsideGroupKeepsInputs",
         "wav==========\nout.wav\na.ogg\nb.ogg",
         {{"out.wav", {"a.ogg", "b.ogg"}}}},
        {"EofAfterOutput", "wav==========\nout.wav\n", {{"out.wav", {}}}},
        {"EofAfterStartMarker", "wav==========\n", {}},
        {"LongLineCutAndRestDropped",
         "wav==========\n" + kLong + "\na.ogg\nend==========\n",
         {{kLong.substr(0, 511), {"a.ogg"}, true}}},
        {"LineOfExactly511IsWhole",
         "wav==========\n" + kLong.substr(0, 511) + "\na.ogg\nend==========\n",
         {{kLong.substr(0, 511), {"a.ogg"}}}},
        {"Empty", "", {}},
        // Editors that save UTF-8 may start the file with a byte-order mark.
        {"Utf8ByteOrderMark",
         "\xEF\xBB\xBFwav==========\r\nout.wav\r\na.ogg\r\nend==========\r\n",
         {{"out.wav", {"a.ogg"}}}},
        {"ByteOrderMarkThenEmptyLine", "\xEF\xBB\xBF\r\nwav==========\r\nout.wav\r\n", {}},
        {"NoGroup", "just text\nmore\n", {}},
        {"NonAsciiBytesVerbatim",
         "wav==========\r\n\xcf\xf0\xe8.wav\r\n\xe0 \xe1.ogg\r\nend==========\r\n",
         {{"\xcf\xf0\xe8.wav", {"\xe0 \xe1.ogg"}}}},
    };
}

class ListGrammar : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListGrammar, FromMemory) {
    TextListInput input(GetParam().text);
    EXPECT_EQ(ReadList(input), GetParam().groups);
}

// The program reads the list through stdio, where a lone CR's next byte is put back.
TEST_P(ListGrammar, FromFile) {
    test::TempDir dir;
    test::WriteText(dir / "list.txt", GetParam().text);
    std::FILE* f = std::fopen((dir / "list.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadList(f), GetParam().groups);
    std::fclose(f);
}

// A read error part way is not the end of the list: the reader says it failed.
TEST(ListFile, AReadErrorHalfWayIsReportedAsAFailure) {
    // The text has no end marker, so after its 28 bytes the reader has to ask for more and runs
    // into the error.
    struct Source {
        std::string text = "wav==========\nout.wav\na.ogg\n";
        std::size_t pos = 0;
    } source;
    cookie_io_functions_t io{};
    // A lambda without captures converts to the plain function pointer needed here, so its state
    // travels through the cookie. Returning -1 marks a stream error, where 0 would mean a normal
    // end of file.
    io.read = [](void* cookie, char* buf, std::size_t size) -> ssize_t {
        auto* s = static_cast<Source*>(cookie);
        if (s->pos >= s->text.size()) {
            errno = EIO;
            return -1;
        }
        const std::size_t n = std::min(size, s->text.size() - s->pos);
        std::memcpy(buf, s->text.data() + s->pos, n);
        s->pos += n;
        return static_cast<ssize_t>(n);
    };
    std::FILE* f = ::fopencookie(&source, "r", io);
    ASSERT_NE(f, nullptr);
    FileListInput input(f);
    // The groups are ignored; the failure can only be asked about after reading has reached the
    // bad spot.
    ReadList(input);
    EXPECT_TRUE(input.Failed());
    std::fclose(f);

    // The same bytes from a real file end normally, which must not count as a failure.
    test::TempDir dir;
    test::WriteText(dir / "list.txt", "wav==========\nout.wav\na.ogg\n");
    f = std::fopen((dir / "list.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    FileListInput whole(f);
    ReadList(whole);
    EXPECT_FALSE(whole.Failed());
    std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(Lists, ListGrammar, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace tollvane
