#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "tests/converter/Support.h"
#include "tools/converter/Worker.h"

namespace tollvane {
namespace {

using test::Bytes;

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The same list converted one input at a time and with inputs decoded ahead on several
// threads: the same messages in the same order, the same files with the same bytes, the same
// count of errors. The list has failures of every kind, a cut, format changes, a group whose
// output is a later group's input (written over an Ogg file that was there before), and two
// groups writing one file.
TEST(ParallelConvert, ShowsAndWritesExactlyWhatAOneThreadRunDoes) {
    const Bytes stereo = test::MakeOgg(2, 44100, 44100);
    const Bytes mono = test::MakeOgg(1, 22050, 11025);
    const Bytes six = test::MakeOgg(6, 48000, 9600);
    const Bytes chained = Concat(test::MakeOgg(2, 44100, 88200), test::MakeOgg(6, 44100, 22050));
    // A damaged page body halfway in: a hole, skipped.
    Bytes holey = test::MakeOgg(2, 44100, 88200);
    const auto page = std::search(holey.begin() + static_cast<long>(holey.size() / 2), holey.end(),
                                  std::begin("OggS"), std::end("OggS") - 1);
    ASSERT_NE(page, holey.end());
    std::for_each(page + 40, page + 104, [](std::uint8_t& b) { b ^= 0x5a; });
    const Bytes cutShort(stereo.begin(), stereo.begin() + static_cast<long>(stereo.size() * 2 / 3));
    const Bytes brokenHeader(stereo.begin(), stereo.begin() + 200);
    const Bytes noSound = test::MakeOgg(2, 44100, 0);

    struct Run {
        std::size_t errors = 0;
        std::vector<std::string> calls;
        std::map<std::string, Bytes> files;
    };
    const auto convert = [&](unsigned threads) {
        test::TempDir dir;
        const auto put = [&](const std::string& name, const Bytes& bytes) {
            test::WriteBytes(dir / name, bytes);
            return (dir / name).string();
        };
        const auto out = [&](const std::string& name) { return (dir / name).string(); };
        const std::string a = put("a.ogg", stereo);
        const std::string m = put("m.ogg", mono);
        const std::string s6 = put("six.ogg", six);
        const std::string chain = put("chain.ogg", chained);
        const std::string hole = put("holey.ogg", holey);
        const std::string shortened = put("short.ogg", cutShort);
        const std::string broken = put("broken.ogg", brokenHeader);
        const std::string silent = put("silent.ogg", noSound);
        const std::string text = put("text.ogg", Bytes{'n', 'o', 't'});
        const std::string later = put("later.ogg", stereo); // becomes a WAVE at group 2
        const std::string missing = out("missing.ogg");
        std::filesystem::create_directory(dir / "sub");
        const std::vector<WaveGroup> groups = {
            {out("one.wav"), {a, m, a, missing, s6}},
            {later, {m}},
            {"", {a}},
            {out("sub/../a.ogg"), {a, m}},
            {out("five.wav"), {later, hole, text, shortened}},
            {out("cut.wav"), {a, a, a, a, s6, m}},
            {out("none.wav"), {broken, silent, missing}},
            {out("twice.wav"), {a}},
            {out("twice.wav"), {m, chain}},
            {out("no/folder/x.wav"), {a, m}},
            {out("chain.wav"), {chain, s6, chain, a}},
            {out("last.wav"), {}},
        };
        test::RecordingView view;
        Run run;
        run.errors = ConvertGroups(groups, view, 600000, threads);
        const std::string prefix = dir.path().string();
        for (std::string call : view.calls()) {
            for (std::size_t at = call.find(prefix); at != std::string::npos;
                 at = call.find(prefix)) {
                call.replace(at, prefix.size(), "<dir>");
            }
            run.calls.push_back(call);
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            if (entry.is_regular_file()) {
                run.files[std::filesystem::relative(entry.path(), dir.path()).string()] =
                    test::ReadBytes(entry.path());
            }
        }
        return run;
    };

    const Run one = convert(1);
    // The list is what it should be: it fails, cuts and warns.
    EXPECT_GE(one.errors, 8u);
    EXPECT_EQ(std::count_if(one.calls.begin(), one.calls.end(),
                            [](const std::string& c) { return c.starts_with("warning "); }),
              4);
    EXPECT_EQ(std::count(one.calls.begin(), one.calls.end(),
                         "error sound of <dir>/a.ogg cut at 60 MiB"),
              1);
    EXPECT_EQ(std::count(one.calls.begin(), one.calls.end(),
                         "error can't open file <dir>/later.ogg"),
              1);
    EXPECT_EQ(one.files.count("one.wav"), 1u);
    EXPECT_EQ(one.files.count("none.wav"), 0u);
    for (const unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        const Run many = convert(threads);
        EXPECT_EQ(many.errors, one.errors);
        EXPECT_EQ(many.calls, one.calls);
        EXPECT_EQ(many.files.size(), one.files.size());
        for (const auto& [name, bytes] : one.files) {
            SCOPED_TRACE(name);
            ASSERT_EQ(many.files.count(name), 1u);
            EXPECT_TRUE(many.files.at(name) == bytes) << "the bytes differ";
        }
    }
}

} // namespace
} // namespace tollvane
