#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <random>
#include <sys/file.h>
#include <sys/mman.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "tools/converter/Decoder.h"
#include "tools/converter/ListFile.h"
#include "tools/converter/OutputFiles.h"
#include "tests/converter/Support.h"
#include "tools/converter/WaveWriter.h"
#include "tools/converter/Worker.h"

namespace tollvane {
namespace {

using test::Bytes;
using test::Le16;
using test::Le32;
using ::testing::ElementsAre;

class Convert : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_oneSecond = new Bytes(test::MakeOgg(2, 44100, 44100));
        s_twoSeconds = new Bytes(test::MakeOgg(2, 44100, 88200));
        s_mono = new Bytes(test::MakeOgg(1, 22050, 11025));
    }
    static void TearDownTestSuite() {
        delete s_oneSecond;
        delete s_twoSeconds;
        delete s_mono;
    }

    std::string file(const std::string& name, const Bytes& bytes) {
        test::WriteBytes(dir / name, bytes);
        return (dir / name).string();
    }
    std::string out(const std::string& name) { return (dir / name).string(); }

    std::size_t convert(const std::vector<WaveGroup>& groups, std::size_t cap = kGroupSoundCap) {
        return ConvertGroups(groups, view, cap);
    }

    static Bytes* s_oneSecond;
    static Bytes* s_twoSeconds;
    static Bytes* s_mono;
    test::TempDir dir;
    test::RecordingView view;
};

Bytes* Convert::s_oneSecond = nullptr;
Bytes* Convert::s_twoSeconds = nullptr;
Bytes* Convert::s_mono = nullptr;

void ExpectHeader(const Bytes& wav, std::uint32_t dataSize, std::uint16_t channels,
                  std::uint32_t rate) {
    ASSERT_EQ(wav.size(), 44u + dataSize);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), dataSize + 36);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(Le16(wav, 20), 1u);
    EXPECT_EQ(Le16(wav, 22), channels);
    EXPECT_EQ(Le32(wav, 24), rate);
    EXPECT_EQ(Le32(wav, 28), rate * channels * 2);
    EXPECT_EQ(Le16(wav, 32), channels * 2);
    EXPECT_EQ(Le16(wav, 34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(Le32(wav, 40), dataSize);
}

TEST_F(Convert, JoinsOneAndTwoSecondsOfStereoExactly) {
    const std::string a = file("a.ogg", *s_oneSecond);
    const std::string b = file("b.ogg", *s_twoSeconds);
    EXPECT_EQ(convert({{out("ab.wav"), {a, b}}}), 0u);
    const Bytes wav = test::ReadBytes(out("ab.wav"));
    ExpectHeader(wav, 529200, 2, 44100);
    EXPECT_EQ(wav.size(), 529244u);
    EXPECT_FALSE(std::filesystem::exists(out("ab.wav.part")));
    // The first input's sound comes first: it is a sine, so not silent.
    EXPECT_TRUE(
        std::any_of(wav.begin() + 44, wav.begin() + 44 + 4000, [](auto v) { return v != 0; }));
    EXPECT_THAT(view.calls(),
                ElementsAre("path " + out("ab.wav"), "progress 50", "progress 100", "finish"));
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The samples themselves, not only their count: each fixture converted alone must give what
// libvorbisfile gives, in WAVE's channel order (so the centre of 5.1 is the third channel, not
// the second), and a chained file must keep every section.
TEST_F(Convert, SoundMatchesAnIndependentDecode) {
    const struct {
        const char* name;
        Bytes ogg;
        bool formatChanges;
    } cases[] = {
        {"mono 22.05 kHz", *s_mono, false},
        {"stereo 44.1 kHz", *s_oneSecond, false},
        {"stereo loud enough to clip", test::MakeOgg(2, 44100, 44100, 1.5), false},
        {"mono loud enough to clip", test::MakeOgg(1, 44100, 44100, 1.5), false},
        {"5.1 loud enough to clip", test::MakeOgg(6, 48000, 4800, 1.5), false},
        {"3 channels", test::MakeOgg(3, 44100, 4410), false},
        {"4 channels", test::MakeOgg(4, 44100, 4410), false},
        {"5 channels", test::MakeOgg(5, 44100, 4410), false},
        {"5.1", test::MakeOgg(6, 48000, 4800), false},
        {"6.1", test::MakeOgg(7, 48000, 4800), false},
        {"7.1", test::MakeOgg(8, 48000, 4800), false},
        // libvorbisfile skips a first section of a single audio page when it can seek, so the
        // first sections here are long enough for several.
        {"chained, same format",
         Concat({test::MakeOgg(2, 44100, 88200), test::MakeOgg(2, 44100, 30000)}), false},
        {"chained, more channels next",
         Concat({test::MakeOgg(2, 44100, 88200), test::MakeOgg(6, 44100, 22050)}), true},
        {"chained, fewer channels next",
         Concat({test::MakeOgg(6, 44100, 88200), test::MakeOgg(1, 44100, 4410)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingView caseView;
        const test::ReferenceSound ref = test::ReferenceDecode(c.ogg);
        ASSERT_EQ(ref.sections.size(), std::string(c.name).starts_with("chained") ? 2u : 1u);
        const std::string wavPath = out("case.wav");
        EXPECT_EQ(ConvertGroups({{wavPath, {file("case.ogg", c.ogg)}}}, caseView), 0u);
        EXPECT_EQ(caseView.calls("warning").size(), c.formatChanges ? 1u : 0u);
        const Bytes wav = test::ReadBytes(wavPath);
        const auto [channels, rate] = ref.sections.front();
        ExpectHeader(wav, static_cast<std::uint32_t>(ref.pcm.size()),
                     static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate));
        EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), ref.pcm.begin(), ref.pcm.end()))
            << "the samples differ from libvorbisfile's";
    }
}

// Inputs of different formats are joined as they are, but said once; the header describes the
// first input that gave sound, not one that opened and gave none.
TEST_F(Convert, AFormatChangeInAGroupIsSaidOnceAndTheFirstSoundSetsTheHeader) {
    const Bytes noSound = test::MakeOgg(2, 44100, 0);
    const std::string empty = file("empty.ogg", noSound);
    const std::string m = file("m.ogg", *s_mono);
    const std::string st = file("st.ogg", *s_oneSecond);
    EXPECT_EQ(convert({{out("mix.wav"), {empty, m, st, m, st}}}), 0u);
    EXPECT_THAT(view.calls("warning"),
                ElementsAre("warning " + st +
                            " changes channels or rate within its group; the WAVE header "
                            "describes the first sound"));
    const Bytes mono = test::ReferenceDecode(*s_mono).pcm;
    const Bytes stereo = test::ReferenceDecode(*s_oneSecond).pcm;
    const Bytes joined = Concat({mono, stereo, mono, stereo});
    const Bytes wav = test::ReadBytes(out("mix.wav"));
    ExpectHeader(wav, static_cast<std::uint32_t>(joined.size()), 1, 22050);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), joined.begin(), joined.end()));
}

TEST_F(Convert, MonoAtTwentyTwoKilohertz) {
    EXPECT_EQ(convert({{out("m.wav"), {file("m.ogg", *s_mono)}}}), 0u);
    ExpectHeader(test::ReadBytes(out("m.wav")), 22050, 1, 22050);
}

TEST_F(Convert, UnreadableInputsAreReportedAndTheGroupStillCompletes) {
    // Cut inside the header pages: no longer opens as Ogg Vorbis.
    const Bytes truncated(s_oneSecond->begin(), s_oneSecond->begin() + 200);
    const std::string t = file("truncated.ogg", truncated);
    const std::string text = file("text.ogg", Bytes{'n', 'o', 't', ' ', 'o', 'g', 'g'});
    const std::string missing = out("missing.ogg");
    const std::string good = file("good.ogg", *s_oneSecond);
    EXPECT_EQ(convert({{out("g.wav"), {t, good, text, missing}}}), 3u);
    EXPECT_THAT(view.calls("error"),
                ElementsAre("error can't open file " + t, "error can't open file " + text,
                            "error can't open file " + missing));
    ExpectHeader(test::ReadBytes(out("g.wav")), 176400, 2, 44100);
}

// A group that yields no sound has no WAVE to give: nothing is written under its name (an older
// file there stays as it was), it is reported, and the groups after it go on.
TEST_F(Convert, AGroupWithNoSoundWritesNothingAndIsReported) {
    const std::string silentStream = file("empty.ogg", test::MakeOgg(2, 44100, 0));
    const std::string missing = out("missing.ogg");
    const std::string notOgg = file("text.ogg", Bytes{'n', 'o', 't'});
    const std::string good = file("good.ogg", *s_mono);
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::string> inputErrors;
    } cases[] = {
        {"no inputs", {}, {}},
        {"only inputs that fail", {missing, notOgg},
         {"error can't open file " + missing, "error can't open file " + notOgg}},
        {"a stream with no sound", {silentStream}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingView caseView;
        const std::string wav = out("none.wav");
        const std::string old = out("old.wav");
        test::WriteText(old, "older");
        EXPECT_EQ(ConvertGroups({{wav, c.inputs}, {old, c.inputs}, {out("next.wav"), {good}}},
                                caseView),
                  2 * (c.inputErrors.size() + 1));
        std::vector<std::string> errors = c.inputErrors;
        errors.push_back("error no sound for " + wav + ": it is not written");
        errors.insert(errors.end(), c.inputErrors.begin(), c.inputErrors.end());
        errors.push_back("error no sound for " + old + ": it is not written");
        EXPECT_EQ(caseView.calls("error"), errors);
        EXPECT_FALSE(std::filesystem::exists(wav));
        EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
        EXPECT_EQ(test::ReadBytes(old), (Bytes{'o', 'l', 'd', 'e', 'r'}));
        ExpectHeader(test::ReadBytes(out("next.wav")), 22050, 1, 22050);
    }
}

TEST_F(Convert, OutputsThatCannotBeWrittenAreReportedAndLeaveNothing) {
    const std::string a = file("a.ogg", *s_oneSecond);
    test::WriteText(dir / "plain", "");
    const std::string noFolder = out("no/such/folder/x.wav");
    const std::string underFile = out("plain/x.wav");
    EXPECT_EQ(convert({{noFolder, {a}}, {underFile, {a}}, {out("ok.wav"), {a}}}), 2u);
    EXPECT_THAT(view.calls("error"),
                ElementsAre("error can't open for write file " + noFolder +
                                ": No such file or directory",
                            "error can't open for write file " + underFile + ": Not a directory"));
    ExpectHeader(test::ReadBytes(out("ok.wav")), 176400, 2, 44100);
}

// The .part file is created afresh: a link planted there, or a file that is not one this
// program left, is not written through, over or away, and the output is not replaced.
TEST_F(Convert, APartFileThatIsNotALeftOverOfOursIsNeverTouched) {
    const std::string a = file("a.ogg", *s_oneSecond);
    const auto unfinished = [] {
        const auto h = UnfinishedWaveHeader(WaveFormat{2, 44100, 176400, 4});
        Bytes b(h.begin(), h.end());
        b.resize(b.size() + 4000, 7);
        return b;
    }();
    test::WriteText(dir / "victim", "keep me");
    test::WriteText(dir / "linked.wav", "old");
    std::filesystem::create_symlink(dir / "victim", dir / "linked.wav.part");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.wav.part");
    test::WriteText(dir / "left.wav.part", "left over");
    // Our unfinished header, but a second name: someone else's file too.
    test::WriteBytes(dir / "shared", unfinished);
    std::filesystem::create_hard_link(dir / "shared", dir / "shared.wav.part");
    // A WAVE file whose sizes are not those of what it holds is not one a run of ours
    // finished: its header was not written by us, or more was put after it.
    const auto done = WaveHeader(4000, WaveFormat{2, 44100, 176400, 4});
    Bytes finished(done.begin(), done.end());
    finished.resize(44 + 4000 + 10, 7);
    test::WriteBytes(dir / "finished.wav.part", finished);

    const std::vector<std::string> names = {"linked.wav", "dangling.wav", "left.wav",
                                            "shared.wav", "finished.wav"};
    std::vector<WaveGroup> groups;
    std::vector<std::string> expected;
    std::map<std::string, Bytes> before;
    for (const std::string& name : names) {
        groups.push_back({out(name), {a}});
        expected.push_back("error can't write file " + out(name) + ": " + out(name) +
                           ".part is in the way");
        if (!std::filesystem::is_symlink(dir / (name + ".part"))) {
            before[name] = test::ReadBytes(dir / (name + ".part"));
        }
    }
    EXPECT_EQ(convert(groups), names.size());
    EXPECT_EQ(view.calls("error"), expected);
    for (const auto& [name, bytes] : before) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::ReadBytes(dir / (name + ".part")), bytes);
        EXPECT_FALSE(std::filesystem::exists(dir / name));
    }
    EXPECT_EQ(test::ReadBytes(dir / "victim"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(test::ReadBytes(dir / "linked.wav"), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.wav.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "shared"), 2u);
}

// Stops the process dead (as kill -9 would) when the bar reaches `at`.
class KilledAtView final : public ProgressView {
public:
    explicit KilledAtView(int at) : m_at(at) {}
    void run(std::latch& ready) override { ready.count_down(); }
    void setPath(const std::string&) override {}
    void setProgress(int percent) override {
        if (percent == m_at) {
            ::raise(SIGKILL);
        }
    }
    void showErrorAndWait(const std::string&) override {}
    void showWarningAndWait(const std::string&) override {}
    void finish() override {}

private:
    int m_at;
};

// A run killed while it writes leaves its .part behind: the next run knows it for its own and
// replaces it, and the file it writes is the one an undisturbed run writes. A .part still
// being written (its lock held) is left to the run that holds it.
TEST_F(Convert, ALeftOverPartOfADeadRunIsReplacedAndALiveOneIsLeftAlone) {
    const std::string a = file("a.ogg", *s_oneSecond);
    const std::string m = file("m.ogg", *s_mono);
    const std::string wav = out("w.wav");
    const std::vector<WaveGroup> group = {{wav, {a, m, a}}};
    ASSERT_EQ(convert({{out("clean.wav"), {a, m, a}}}), 0u);
    const Bytes clean = test::ReadBytes(out("clean.wav"));

    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const auto killedMidWrite = [&] {
            KilledAtView killer(66); // the bar stands at 66 before the second input
            ConvertGroups(group, killer, kGroupSoundCap, threads);
        };
        EXPECT_EXIT(killedMidWrite(), ::testing::KilledBySignal(SIGKILL), "");
        ASSERT_TRUE(std::filesystem::exists(wav + ".part"));
        ASSERT_FALSE(std::filesystem::exists(wav));
        ASSERT_GT(std::filesystem::file_size(wav + ".part"), 44u);

        test::RecordingView again;
        EXPECT_EQ(ConvertGroups(group, again, kGroupSoundCap, threads), 0u);
        EXPECT_TRUE(again.calls("error").empty());
        EXPECT_EQ(test::ReadBytes(wav), clean);
        EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
        std::filesystem::remove(wav);
    }

    // Left empty (killed before its header), or complete with its sizes (killed in the flush
    // between its last header and its rename: the file it would have become).
    const struct {
        const char* name;
        Bytes left;
    } states[] = {{"empty", {}}, {"killed in its flush", clean}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        test::WriteBytes(wav + ".part", state.left);
        test::RecordingView again;
        EXPECT_EQ(ConvertGroups(group, again), 0u);
        EXPECT_TRUE(again.calls("error").empty());
        EXPECT_EQ(test::ReadBytes(wav), clean);
        EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
    }

    // Another run is writing it: its lock is held.
    const auto h = UnfinishedWaveHeader(WaveFormat{2, 44100, 176400, 4});
    const Bytes live(h.begin(), h.end());
    test::WriteBytes(wav + ".part", live);
    const int fd = ::open((wav + ".part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    test::RecordingView busy;
    EXPECT_EQ(ConvertGroups(group, busy), 1u);
    EXPECT_EQ(busy.calls("error"),
              std::vector<std::string>{"error can't write file " + wav + ": " + wav +
                                       ".part is being written by another run"});
    ::close(fd);
    EXPECT_EQ(test::ReadBytes(wav + ".part"), live);
    EXPECT_EQ(test::ReadBytes(wav), clean); // the earlier file stays
}

// An output line that is empty, or too long to keep whole, names no file that can be written:
// the group is reported and nothing is written, neither "./.part" nor a file under a cut name.
TEST_F(Convert, OutputLinesThatNameNoUsableFileAreReported) {
    const std::string a = file("a.ogg", *s_oneSecond);
    // Over 511 characters in all, the cut falling inside the file name in a folder that exists.
    const auto deep = dir / std::string(200, 'x') / std::string(200, 'y');
    std::filesystem::create_directories(deep);
    const std::string longOut = (deep / (std::string(200, 'z') + ".wav")).string();
    ASSERT_GT(longOut.size(), kMaxLineLength);
    const std::string text = "wav==========\n\n" + a + "\nend==========\nwav==========\n" +
                             longOut + "\n" + a + "\nend==========\nwav==========\n" +
                             out("ok.wav") + "\n" + a + "\nend==========\n";
    TextListInput list(text);
    const auto partsHere = [] { return std::filesystem::exists(".part"); };
    const bool partBefore = partsHere();
    EXPECT_EQ(convert(ReadList(list)), 2u);
    EXPECT_THAT(view.calls("error"), ElementsAre("error group 1 names no output file",
                                                 "error output line of group 2 is over 511 characters"));
    EXPECT_EQ(partsHere(), partBefore);
    EXPECT_TRUE(std::filesystem::is_empty(deep));
    ExpectHeader(test::ReadBytes(out("ok.wav")), 176400, 2, 44100);
}

// An output that is one of its group's inputs, under any name, would silently replace it.
TEST_F(Convert, AnOutputThatIsOneOfItsInputsIsRefused) {
    const std::string a = file("a.ogg", *s_oneSecond);
    const std::string b = file("b.ogg", *s_mono);
    std::filesystem::create_hard_link(dir / "b.ogg", dir / "hard.wav");
    std::filesystem::create_symlink(dir / "b.ogg", dir / "soft.wav");
    const std::string sameName = b;
    const std::string other = out("sub/../b.ogg");
    std::filesystem::create_directory(dir / "sub");
    const std::string cases[] = {sameName, other, out("hard.wav"), out("soft.wav")};
    for (const std::string& output : cases) {
        SCOPED_TRACE(output);
        test::RecordingView caseView;
        EXPECT_EQ(ConvertGroups({{output, {a, b}}}, caseView), 1u);
        EXPECT_THAT(caseView.calls("error"),
                    ElementsAre("error output " + output + " is one of its group's inputs"));
        EXPECT_EQ(test::ReadBytes(dir / "b.ogg"), *s_mono);
    }
    // An existing output that is no input is replaced as usual.
    test::WriteText(dir / "old.wav", "old");
    EXPECT_EQ(convert({{out("old.wav"), {a}}}), 0u);
    ExpectHeader(test::ReadBytes(out("old.wav")), 176400, 2, 44100);
}

// Only a regular file is replaced: an output that is a device, a FIFO, a socket or a folder (or
// a link to one, or a link to nothing) is reported and left exactly as it is, with no .part
// beside it. (Run as root with /dev/null as its output, the machine's /dev/null became a file.)
TEST_F(Convert, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
    const std::string a = file("a.ogg", *s_oneSecond);
    ASSERT_EQ(::mkfifo(out("fifo.wav").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = out("sock.wav");
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::filesystem::create_directory(dir / "folder.wav");
    std::filesystem::create_symlink(dir / "fifo.wav", dir / "to-fifo.wav");
    std::filesystem::create_symlink(dir / "unmounted/x.wav", dir / "dangling.wav");
    // A character device needs the right to make one (root); elsewhere that case is left out.
    const bool device = ::mknod(out("null.wav").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;

    const struct {
        const char* name;
        std::filesystem::file_type type; // what it must still be
        bool dangling;
    } cases[] = {
        {"fifo.wav", std::filesystem::file_type::fifo, false},
        {"sock.wav", std::filesystem::file_type::socket, false},
        {"folder.wav", std::filesystem::file_type::directory, false},
        {"null.wav", std::filesystem::file_type::character, false},
        {"to-fifo.wav", std::filesystem::file_type::symlink, false},
        {"dangling.wav", std::filesystem::file_type::symlink, true},
    };
    for (const auto& c : cases) {
        if (c.type == std::filesystem::file_type::character && !device) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const std::string output = out(c.name);
        test::RecordingView caseView;
        EXPECT_EQ(ConvertGroups({{output, {a}}, {out("ok.wav"), {a}}}, caseView), 1u);
        EXPECT_THAT(caseView.calls("error"),
                    ElementsAre("error can't write file " + output +
                                (c.dangling ? ": it is a link to a file that is not there"
                                            : ": it is not a regular file")));
        EXPECT_EQ(std::filesystem::symlink_status(output).type(), c.type);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(output + ".part")));
        ExpectHeader(test::ReadBytes(out("ok.wav")), 176400, 2, 44100);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "unmounted"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo.wav"));
    ::close(sock);
}

// An output that is a link is written through: the file it leads to (in another folder, by a
// relative link) gets the sound and the link stays, so a file kept elsewhere is updated; the
// .part is made beside the target, and nothing is left in either folder.
TEST_F(Convert, AnOutputThatIsALinkReplacesItsTargetAndStays) {
    const std::string a = file("a.ogg", *s_oneSecond);
    std::filesystem::create_directories(dir / "synced");
    std::filesystem::create_directories(dir / "here");
    test::WriteText(dir / "synced/kept.wav", "old");
    std::filesystem::create_symlink("../synced/kept.wav", dir / "here/out.wav");
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        test::RecordingView caseView;
        EXPECT_EQ(ConvertGroups({{out("here/out.wav"), {a, a}}}, caseView, kGroupSoundCap, threads),
                  0u);
        EXPECT_TRUE(caseView.calls("error").empty());
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "here/out.wav"));
        EXPECT_EQ(std::filesystem::read_symlink(dir / "here/out.wav"), "../synced/kept.wav");
        ExpectHeader(test::ReadBytes(dir / "synced/kept.wav"), 2 * 176400, 2, 44100);
        for (const char* folder : {"synced", "here"}) {
            const auto entries = std::distance(std::filesystem::directory_iterator(dir / folder),
                                               std::filesystem::directory_iterator());
            EXPECT_EQ(entries, 1) << folder;
        }
        test::WriteText(dir / "synced/kept.wav", "old");
    }
    // A link's text longer than a first read of it takes is read whole.
    std::string longText;
    for (int i = 0; i < 200; ++i) {
        longText += "./";
    }
    longText += "../synced/kept.wav";
    std::filesystem::create_symlink(longText, dir / "here/long.wav");
    EXPECT_EQ(convert({{out("here/long.wav"), {a}}}), 0u);
    ExpectHeader(test::ReadBytes(dir / "synced/kept.wav"), 176400, 2, 44100);
}

// A link is followed only where the system's guard for shared folders would follow it.
TEST(MayFollowLink, AnotherUsersLinkInASharedStickyFolderOnly) {
    constexpr unsigned kSharedSticky = S_IFDIR | 01777;
    const struct {
        const char* name;
        unsigned linkOwner, folderMode, folderOwner, follower;
        bool follows;
    } cases[] = {
        {"one's own link in /tmp", 1000, kSharedSticky, 0, 1000, true},
        {"another user's link in /tmp, followed by root", 1000, kSharedSticky, 0, 0, false},
        {"another user's link in /tmp", 1001, kSharedSticky, 0, 1000, false},
        {"the folder's owner's link in a shared folder", 1001, kSharedSticky, 1001, 1000, true},
        {"sticky, not world-writable", 1001, S_IFDIR | 01775, 0, 1000, true},
        {"world-writable, not sticky", 1001, S_IFDIR | 0777, 0, 1000, true},
        {"another user's link in their own folder", 1001, S_IFDIR | 0755, 1001, 1000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MayFollowLink(c.linkOwner, c.folderMode, c.folderOwner, c.follower), c.follows);
    }
}

// In a shared sticky folder (as /tmp), one's own link is written through, but a link another
// user planted there, at the output or anywhere along its chain, is refused with the output
// named, and neither the link nor the file it leads to is touched. (Run as root, another user's
// link to a root-only file made that file a WAVE.) Links of another user need root to be made:
// elsewhere only one's own are tried.
TEST_F(Convert, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    constexpr uid_t kOtherUser = 4242;
    const std::string a = file("a.ogg", *s_oneSecond);
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::filesystem::create_directory(dir / "private");
    const auto victim = dir / "private/secret";
    test::WriteText(victim, "root only");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const auto plant = [&](const std::string& name, const std::filesystem::path& to, uid_t owner) {
        std::filesystem::create_symlink(to, shared / name);
        return ::lchown((shared / name).c_str(), owner, static_cast<gid_t>(-1)) == 0;
    };
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_TRUE(plant("theirs.wav", victim, kOtherUser));
        // One's own link leading on to theirs.
        ASSERT_TRUE(plant("chain.wav", shared / "theirs.wav", ::geteuid()));
        ASSERT_TRUE(plant("theirs-hop", victim, kOtherUser));
        std::filesystem::create_symlink(shared / "theirs-hop", dir / "private/via.wav");
    }
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        for (const char* refused : {"shared/theirs.wav", "shared/chain.wav", "private/via.wav"}) {
            if (!root) {
                break;
            }
            SCOPED_TRACE(refused);
            test::RecordingView caseView;
            EXPECT_EQ(ConvertGroups({{out(refused), {a}}}, caseView, kGroupSoundCap, threads), 1u);
            EXPECT_THAT(caseView.calls("error"),
                        ElementsAre("error " + FormatMessage(kOutputForeignLink, out(refused))));
            EXPECT_TRUE(std::filesystem::is_symlink(out(refused)));
        }
        if (root) {
            EXPECT_EQ(test::ReadBytes(victim), (Bytes{'r', 'o', 'o', 't', ' ', 'o', 'n', 'l', 'y'}));
            EXPECT_EQ(std::filesystem::status(victim).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        // One's own link there, to a file of one's own elsewhere, is written through.
        test::WriteText(dir / "private/mine.wav", "old");
        std::filesystem::remove(shared / "mine.wav");
        ASSERT_TRUE(plant("mine.wav", dir / "private/mine.wav", ::geteuid()));
        test::RecordingView own;
        EXPECT_EQ(ConvertGroups({{out("shared/mine.wav"), {a}}}, own, kGroupSoundCap, threads), 0u);
        EXPECT_TRUE(std::filesystem::is_symlink(shared / "mine.wav"));
        ExpectHeader(test::ReadBytes(dir / "private/mine.wav"), 176400, 2, 44100);
    }
    if (root) {
        // The folder's owner may plant links there that others follow.
        std::filesystem::create_directory(dir / "theirs");
        ASSERT_EQ(::chmod((dir / "theirs").c_str(), 01777), 0);
        ASSERT_EQ(::chown((dir / "theirs").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
        test::WriteText(dir / "private/kept.wav", "old");
        std::filesystem::create_symlink(dir / "private/kept.wav", dir / "theirs/out.wav");
        ASSERT_EQ(::lchown((dir / "theirs/out.wav").c_str(), kOtherUser, static_cast<gid_t>(-1)),
                  0);
        EXPECT_EQ(convert({{out("theirs/out.wav"), {a}}}), 0u);
        ExpectHeader(test::ReadBytes(dir / "private/kept.wav"), 176400, 2, 44100);
    }
}

// Byte offsets of the pages of an Ogg stream, and whether each holds sound (a granule position
// above 0) rather than headers.
std::vector<std::pair<std::size_t, bool>> OggPages(const Bytes& ogg) {
    std::vector<std::pair<std::size_t, bool>> pages;
    for (std::size_t at = 0; at + 27 <= ogg.size();) {
        if (!std::equal(ogg.begin() + at, ogg.begin() + at + 4, "OggS")) {
            ++at;
            continue;
        }
        std::uint64_t granule = 0;
        for (int b = 7; b >= 0; --b) {
            granule = granule << 8 | ogg[at + 6 + b];
        }
        const std::size_t segments = ogg[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            body += ogg[at + 27 + i];
        }
        pages.push_back({at, granule != 0 && granule != ~std::uint64_t{0}});
        at += 27 + segments + body;
    }
    return pages;
}

// A damaged input is never converted without a word. A stream cut short (mid-page, at a page's
// end, or just after its headers) is an error naming the input and the seconds kept, and the
// group is still written with what there is; a hole is a warning with the seconds kept of those
// the stream holds, and decoding goes on; bytes after the last page are no loss.
TEST_F(Convert, ACutOrHoledInputIsSaidWithWhatWasKept) {
    constexpr double kSeconds = 10;
    const Bytes whole = test::MakeOgg(2, 44100, static_cast<long>(kSeconds * 44100));
    const auto pages = OggPages(whole);
    ASSERT_GT(pages.size(), 6u);
    std::size_t firstSound = 0;
    while (!pages[firstSound].second) {
        ++firstSound;
    }
    Bytes holed = whole;
    const std::size_t middle = pages[pages.size() / 2].first;
    for (std::size_t i = 40; i < 100; ++i) {
        holed[middle + i] ^= 0x5a; // its checksum fails: the page is skipped
    }
    // Junk as a preallocated download or a failed copy leaves it: zeros, or random bytes, far
    // more of them than a page holds, after a whole stream or after one cut short.
    constexpr std::size_t kJunk = 1 << 20;
    const auto withZeros = [](Bytes b, std::size_t size) {
        b.resize(size, 0);
        return b;
    };
    const auto withRandom = [](Bytes b, std::size_t count) {
        std::mt19937 random(7);
        for (std::size_t i = 0; i < count; ++i) {
            b.push_back(static_cast<std::uint8_t>(random()));
        }
        return b;
    };
    const Bytes half(whole.begin(), whole.begin() + whole.size() / 2);
    const std::size_t pageEnd = pages[pages.size() / 2].first;

    enum class Said { Nothing, Cut, Hole };
    const struct {
        const char* name;
        Bytes bytes;
        Said said;
    } cases[] = {
        {"whole", whole, Said::Nothing},
        {"a few zeros after its last page", withZeros(whole, whole.size() + 5000), Said::Nothing},
        {"a MiB of zeros after its last page", withZeros(whole, whole.size() + kJunk),
         Said::Nothing},
        {"a MiB of random bytes after its last page", withRandom(whole, kJunk), Said::Nothing},
        {"cut in half", half, Said::Cut},
        {"cut in half, then zeros to its full size", withZeros(half, whole.size()), Said::Cut},
        {"cut in half, then a MiB of zeros", withZeros(half, half.size() + kJunk), Said::Cut},
        {"cut in half, then a MiB of random bytes", withRandom(half, kJunk), Said::Cut},
        {"cut at a page's end", Bytes(whole.begin(), whole.begin() + pageEnd), Said::Cut},
        {"cut after its headers",
         Bytes(whole.begin(), whole.begin() + pages[firstSound].first + 20), Said::Cut},
        {"a hole", holed, Said::Hole},
    };
    ASSERT_EQ(convert({{out("whole.wav"), {file("whole.ogg", whole)}}}), 0u);
    const Bytes wholeWave = test::ReadBytes(out("whole.wav"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = file("in.ogg", c.bytes);
        const std::string wav = out("w.wav");
        std::filesystem::remove(wav);
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(threads);
            test::RecordingView caseView;
            const std::size_t errors =
                ConvertGroups({{wav, {input}}}, caseView, kGroupSoundCap, threads);
            const Bytes written =
                std::filesystem::exists(wav) ? test::ReadBytes(wav) : Bytes(44, 0);
            const double kept = static_cast<double>(written.size() - 44) / 176400;
            switch (c.said) {
            case Said::Nothing:
                EXPECT_EQ(errors, 0u);
                EXPECT_EQ(caseView.calls("warning").size() + caseView.calls("error").size(), 0u);
                EXPECT_EQ(written, wholeWave);
                break;
            case Said::Cut: {
                EXPECT_EQ(errors, kept > 0 ? 1u : 2u); // and no sound at all: nothing written
                const auto errorsSaid = caseView.calls("error");
                ASSERT_FALSE(errorsSaid.empty());
                EXPECT_EQ(errorsSaid[0], "error " + FormatKeptMessage(kStreamCut, input, kept, 0));
                EXPECT_THAT(errorsSaid[0], ::testing::HasSubstr("file " + input + " is cut short"));
                EXPECT_LT(kept, kSeconds);
                break;
            }
            case Said::Hole:
                EXPECT_EQ(errors, 0u);
                EXPECT_THAT(caseView.calls("warning"),
                            ElementsAre("warning " +
                                        FormatKeptMessage(kStreamHole, input, kept, kSeconds)));
                EXPECT_GT(kept, 1.0);
                EXPECT_LT(kept, kSeconds);
                break;
            }
        }
    }
}

// A write that fails half-way (a full disk; here the size limit of the process) is reported
// with the system's reason, and neither the .part nor a file under the output's name is left.
TEST_F(Convert, AWriteThatFailsHalfWayLeavesNothing) {
    const std::string a = file("a.ogg", *s_oneSecond);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const std::string wav = out("full" + std::to_string(threads) + ".wav");
        const auto runLimited = [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{100000, 100000};
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0)
                std::_Exit(3);
            const std::size_t errors =
                ConvertGroups({{wav, {a, a}}, {out("small.wav"), {}}}, view, kGroupSoundCap, threads);
            const bool told = view.calls("error") ==
                              std::vector<std::string>{"error can't write file " + wav +
                                                           ": File too large",
                                                       "error no sound for " + out("small.wav") +
                                                           ": it is not written"};
            std::_Exit(errors == 2 && told ? 0 : 1);
        };
        EXPECT_EXIT(runLimited(), ::testing::ExitedWithCode(0), "");
        EXPECT_FALSE(std::filesystem::exists(wav));
        EXPECT_FALSE(std::filesystem::exists(wav + ".part"));
    }
}

// Sound appended from another file arrives whole and in order, also when the kernel cannot copy
// between the two files itself (memory-backed to disk-backed) and it is read and written here.
TEST(WaveWriter, SoundAppendedFromAnotherFileArrivesWhole) {
    test::TempDir dir;
    Bytes sound(300000);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        sound[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    const int from = ::memfd_create("sound", MFD_CLOEXEC);
    ASSERT_GE(from, 0);
    ASSERT_EQ(::pwrite(from, sound.data(), sound.size(), 100), static_cast<ssize_t>(sound.size()));
    const WaveFormat format{2, 44100, 176400, 4};
    const std::string path = (dir / "out.wav").string();
    {
        WaveOutput output(path);
        output.Append(sound.data(), 1000, format);
        output.AppendFrom(from, 100 + 1000, sound.size() - 1000, format);
        EXPECT_EQ(output.Finish(static_cast<std::uint32_t>(sound.size()), format),
                  WriteResult::Written);
    }
    ::close(from);
    const Bytes wav = test::ReadBytes(path);
    ExpectHeader(wav, static_cast<std::uint32_t>(sound.size()), 2, 44100);
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), wav.begin() + 44));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(WaveWriter, AFullDiskIsAFailedWrite) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::vector<std::uint8_t> data(1 << 16, 7);
    WaveFormat format{2, 44100, 176400, 4};
    const bool written =
        WriteWave(full, data.data(), static_cast<std::uint32_t>(data.size()), format);
    const bool closed = std::fclose(full) == 0;
    EXPECT_FALSE(written && closed);
}

TEST_F(Convert, ProgressStepsBeforeEachInputAndCarriesOverGroups) {
    const std::string a = file("a.ogg", *s_mono);
    std::vector<std::string> many(101, a);
    convert({{out("three.wav"), {a, a, a}}, {out("none.wav"), {}}, {out("many.wav"), many}});
    std::vector<std::string> progress = view.calls("progress");
    ASSERT_EQ(progress.size(), 3u + 101u);
    EXPECT_THAT(std::vector<std::string>(progress.begin(), progress.begin() + 3),
                ElementsAre("progress 33", "progress 66", "progress 99"));
    EXPECT_TRUE(std::all_of(progress.begin() + 3, progress.end(),
                            [](const std::string& p) { return p == "progress 0"; }));
    EXPECT_EQ(view.calls("path").size(), 3u);
    EXPECT_EQ(view.calls().back(), "finish");
    ExpectHeader(test::ReadBytes(out("many.wav")), 101 * 22050, 1, 22050);
}

TEST_F(Convert, SoundBeyondTheGroupCapIsCutAndSaidOnce) {
    const std::string a = file("a.ogg", *s_oneSecond);
    const std::size_t cap = 100000; // a whole number of stereo frames
    const std::string m = file("m.ogg", *s_mono);
    EXPECT_EQ(convert({{out("cut.wav"), {a, a, a}}, {out("next.wav"), {m}}}, cap), 1u);
    EXPECT_THAT(view.calls("error"), ElementsAre("error sound of " + a + " cut at 60 MiB"));
    ExpectHeader(test::ReadBytes(out("cut.wav")), 100000, 2, 44100);
    // The cap is per group: the next group starts empty.
    ExpectHeader(test::ReadBytes(out("next.wav")), 22050, 1, 22050);
}

// Quiet sound packs far tighter than 30 to 1; all of it must come out.
TEST_F(Convert, SilenceThatCompressesHardDecodesWhole) {
    const Bytes silent = test::MakeOgg(2, 44100, 441000, 0.0, 0.0f);
    ASSERT_GT(441000u * 4, silent.size() * 30) << "fixture does not compress beyond 30:1";
    EXPECT_EQ(convert({{out("s.wav"), {file("s.ogg", silent)}}}), 0u);
    ExpectHeader(test::ReadBytes(out("s.wav")), 441000 * 4, 2, 44100);
}

// Inputs are read as they are decoded and the group's sound goes to its file as it comes, so
// memory held low takes an input of tens of MB and 26 MB of sound. With threads asked for, those
// that cannot start only mean less is decoded ahead.
TEST_F(Convert, InputsAndSoundStreamThroughLowMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves far more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer reserves far more address space than the limit allows";
#endif
#endif
    // Tens of MB of input (a second of sound in padded packets) and 26 MB of sound from a small
    // file of silence.
    const std::string big =
        file("big.ogg", test::PadOggPackets(test::MakeOgg(1, 22050, 22050), std::size_t{1} << 20));
    ASSERT_GT(std::filesystem::file_size(big), 40u << 20);
    const std::size_t quietFrames = 22050 * 600;
    const std::string quiet = file("quiet.ogg", test::MakeOgg(1, 22050, quietFrames, 0.0, 0.0f));
    const std::string a = file("a.ogg", *s_oneSecond);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const std::string wav = out("low" + std::to_string(threads) + ".wav");
        // In a child process, whose address space is then held low.
        const auto runLow = [&] {
            // Room for a little more than what is in use now.
            std::FILE* statm = std::fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1)
                std::_Exit(2);
            std::fclose(statm);
            const rlim_t limit = pages * ::sysconf(_SC_PAGESIZE) + (12u << 20);
            const rlimit rl{limit, limit};
            if (::setrlimit(RLIMIT_AS, &rl) != 0)
                std::_Exit(3);
            const std::size_t errors = ConvertGroups({{wav, {big, quiet, a}}}, view,
                                                     kGroupSoundCap, threads);
            std::_Exit(errors == 0 ? 0 : 1);
        };
        EXPECT_EXIT(runLow(), ::testing::ExitedWithCode(0), "");
        ExpectHeader(test::ReadBytes(wav),
                     static_cast<std::uint32_t>(22050 * 2 + quietFrames * 2 + 176400), 1, 22050);
    }
}

#if defined(__SSE2__)
// Samples are made as vorbisfile's own 16-bit read makes them: halves to even, clamped, and a
// product beyond 32 bits (or not a number) as -32768. Each value fills eleven frames of one, two
// and six channels, so it goes through the eight-at-a-time path and the one-by-one tail.
TEST(FloatToWave16, RoundsAndClampsAsVorbisfileDoes) {
    const struct {
        float value;
        std::int16_t sample;
    } cases[] = {
        {0.0f, 0},
        {0.25f, 8192},
        {0.5f / 32768, 0},
        {1.5f / 32768, 2},
        {2.5f / 32768, 2},
        {-1.5f / 32768, -2},
        {-2.5f / 32768, -2},
        {1.0f, 32767},
        {-1.0f, -32768},
        {1.75f, 32767},
        {-1.75f, -32768},
        {1e10f, -32768},
        {-1e10f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), -32768},
    };
    constexpr std::size_t kFrames = 11;
    for (const auto& c : cases) {
        for (int channels : {1, 2, 6}) {
            SCOPED_TRACE(::testing::Message() << c.value << " in " << channels << " channels");
            const std::vector<float> samples(kFrames, c.value);
            const std::vector<const float*> pcm(static_cast<std::size_t>(channels), samples.data());
            Bytes out(kFrames * static_cast<std::size_t>(channels) * 2);
            FloatToWave16(pcm.data(), channels, kFrames, out.data());
            for (std::size_t at = 0; at < out.size(); at += 2) {
                ASSERT_EQ(static_cast<std::int16_t>(Le16(out, at)), c.sample) << "at byte " << at;
            }
        }
    }
}
#endif

// Sound is taken in whole frames: with room for a frame of the stereo section but not of the
// six-channel one after it, decoding stops there and says so, rather than taking it for the end.
TEST(DecodeOgg, ASectionWhoseFrameNoLongerFitsIsCutAndSaid) {
    Bytes chain = test::MakeOgg(2, 44100, 88200);
    const Bytes wide = test::MakeOgg(6, 44100, 4410);
    chain.insert(chain.end(), wide.begin(), wide.end());
    MemOggSource src{chain.data(), static_cast<std::int64_t>(chain.size()), 0};
    const std::size_t stereoBytes = 88200 * 4;
    test::VectorSink sink(stereoBytes + 8);
    const DecodeOutcome outcome = DecodeOgg(src, sink);
    EXPECT_TRUE(outcome.opened);
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(sink.sound.size(), stereoBytes);
    EXPECT_EQ(sink.first, (WaveFormat{2, 44100, 176400, 4}));
    EXPECT_EQ(sink.room.Left(), 8u);
}

// Sinks the sound, and after its first block cuts the file it comes from to `size` bytes, as
// another program truncating or emptying it while it is decoded would.
class ShrinkingSink final : public SoundSink {
public:
    ShrinkingSink(std::string path, off_t size) : m_path(std::move(path)), m_size(size) {}
    bool Take(const std::uint8_t* data, std::size_t bytes, const WaveFormat&) override {
        if (sound.empty() && ::truncate(m_path.c_str(), m_size) != 0) {
            ADD_FAILURE() << "cannot truncate " << m_path;
        }
        sound.insert(sound.end(), data, data + bytes);
        return true;
    }
    Bytes sound;

private:
    std::string m_path;
    off_t m_size;
};

// An input that shrinks while it is decoded ends without its last page: it is cut, with the
// sound decoded before it shrank kept, however short it became.
TEST(DecodeOgg, AnInputThatShrinksWhileDecodedIsCut) {
    // Padded to far more than the reader's buffer holds, so that most of it is read later.
    const Bytes ogg = test::PadOggPackets(test::MakeOgg(2, 44100, 10 * 44100), 2000);
    test::TempDir dir;
    const std::string path = (dir / "in.ogg").string();
    for (const off_t size : {static_cast<off_t>(ogg.size() / 2), off_t{0}}) {
        SCOPED_TRACE(size);
        test::WriteBytes(path, ogg);
        FileOggSource source;
        ASSERT_TRUE(source.Open(path));
        ShrinkingSink sink(path, size);
        const DecodeOutcome outcome = DecodeOgg(source, sink);
        EXPECT_TRUE(outcome.opened);
        EXPECT_FALSE(outcome.failed);
        EXPECT_TRUE(outcome.cut);
        EXPECT_GT(sink.sound.size(), 0u);
        EXPECT_LT(sink.sound.size(), 10u * 176400);
    }
}

// A damaged page in the middle is a hole: skipped, and decoding goes on after it.
TEST(DecodeOgg, AHoleIsSkippedAndNeverMovesTheWritePositionBack) {
    Bytes ogg = test::MakeOgg(2, 44100, 88200);
    // Damage the body of a page about halfway in (its checksum then fails).
    std::size_t at = ogg.size() / 2;
    for (std::size_t i = at; i + 4 < ogg.size(); ++i) {
        if (std::equal(ogg.begin() + i, ogg.begin() + i + 4, "OggS")) {
            at = i + 40;
            break;
        }
    }
    for (std::size_t i = 0; i < 64; ++i) {
        ogg[at + i] ^= 0x5a;
    }
    MemOggSource src{ogg.data(), static_cast<std::int64_t>(ogg.size()), 0};
    test::VectorSink sink(kGroupSoundCap);
    sink.sound.assign(1000, 0xab); // what the group already holds stays
    const DecodeOutcome outcome = DecodeOgg(src, sink);
    const Bytes& sound = sink.sound;
    EXPECT_TRUE(outcome.opened);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.begin() + 1000, [](auto v) { return v == 0xab; }));
    EXPECT_GT(sound.size(), 1000u + 352800u / 2);
    EXPECT_LT(sound.size(), 1000u + 352800u);
    EXPECT_EQ((sound.size() - 1000) % 4, 0u);
}

} // namespace
} // namespace tollvane
