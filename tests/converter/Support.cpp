/*
 * Makes sound, files and child processes for the converter's tests. MakeOgg synthesises Vorbis
 * streams and PadOggPackets enlarges their packets, while ReferenceDecode turns a stream into the
 * samples that a correct WAVE file should hold, by way of vorbisfile. RunProgram runs the
 * converter start to finish: it redirects the standard streams, starts the child through
 * StartProgram, waits in WaitForProgram, then reads back what was printed. Tests that need their
 * own redirection or must act while the child runs call StartProgram themselves, and then have to
 * reap the pid it returns.
 */
#include "tests/converter/Support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

extern char** environ;

namespace tollvane::test {

namespace {

// The header and body of a page are separate buffers that libogg owns and may reuse on the next
// call for that stream, so both are copied out at once, header first.
void AppendPage(Bytes& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

} // namespace

// Encodes `frames` samples per channel of steady sine tones, in blocks of at most 1024: 2205
// frames go in as 1024, 1024 and 157. With zero frames the loop is skipped and only the headers
// and the end of the stream are encoded. Throws if the encoder refuses the combination of
// channels, rate and quality.
Bytes MakeOgg(int channels, long rate, long frames, double amplitude, float quality) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    static std::atomic<int> s_serial{1234};
    // Each call takes the next serial number, so streams made by one test process differ in it,
    // and the atomic keeps that true when threads encode at once.
    ogg_stream_init(&os, s_serial++);

    Bytes out;
    ogg_page page;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Flushing, rather than waiting for full pages, closes the last header page here, so the first
    // sound packet starts on a fresh page as Vorbis in Ogg requires.
    while (ogg_stream_flush(&os, &page) != 0) {
        AppendPage(out, page);
    }

    // Moves whatever the encoder has ready through analysis and bitrate management into the Ogg
    // stream. It may add nothing to `out`: blockout yields a block only once enough samples are
    // buffered, and pageout yields a page only once enough data has gathered. The final flush
    // collects the rest.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    AppendPage(out, page);
                }
            }
        }
    };

    long done = 0;
    while (done < frames) {
        const long n = std::min(1024L, frames - done);
        float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
        for (long i = 0; i < n; ++i) {
            // Time counts from the start of the stream, not of the block, so the sine runs on
            // without a jump at block borders.
            const double t = static_cast<double>(done + i) / static_cast<double>(rate);
            for (int c = 0; c < channels; ++c) {
                // Gives each channel its own pitch, so that swapped channels show up: 440 Hz for
                // channel 0, 660 for channel 1, 880 for channel 2.
                const double hz = 440.0 * (1.0 + c / 2.0);
                buffer[c][i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * t));
            }
        }
        vorbis_analysis_wrote(&vd, static_cast<int>(n));
        drain();
        done += n;
    }
    // Zero samples tells the encoder that the sound has ended. It then releases the blocks it
    // still holds and marks the last packet as the end of the stream, so another drain has to
    // follow.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    while (ogg_stream_flush(&os, &page) != 0) {
        AppendPage(out, page);
    }

    // The vorbis_info goes last because the encoder state set up from it still refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Repacks a stream with `pad` zero bytes added to the end of each packet after the three Vorbis
// headers. Only the data pointer and length of a packet change; its position and its start and end
// flags pass through as they were. Expects a single logical stream, since both stream states take
// the serial number of the first page. Input without a page gives an empty result.
Bytes PadOggPackets(const Bytes& ogg, std::size_t pad) {
    constexpr int kHeaderPackets = 3;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
    std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
    ogg_stream_state in;
    ogg_stream_state out;
    bool started = false;
    int packets = 0;
    Bytes result;
    Bytes padded;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&in, ogg_page_serialno(&page));
            ogg_stream_init(&out, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&in, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&in, &packet) == 1) {
            if (++packets > kHeaderPackets) {
                padded.assign(packet.packet, packet.packet + packet.bytes);
                padded.resize(padded.size() + pad, 0);
                // `padded` can be reused for the next packet because ogg_stream_packetin copies
                // the bytes into the stream.
                packet.packet = padded.data();
                packet.bytes = static_cast<long>(padded.size());
            }
            ogg_stream_packetin(&out, &packet);
            ogg_page written;
            // The sound starts on a page of its own, after the headers.
            while ((packets == kHeaderPackets ? ogg_stream_flush(&out, &written)
                                              : ogg_stream_pageout(&out, &written)) != 0) {
                AppendPage(result, written);
            }
        }
    }
    // Without a page the two stream states were never initialised, so they must be neither flushed
    // nor cleared.
    if (started) {
        ogg_page written;
        while (ogg_stream_flush(&out, &written) != 0) {
            AppendPage(result, written);
        }
        ogg_stream_clear(&in);
        ogg_stream_clear(&out);
    }
    ogg_sync_clear(&sync);
    return result;
}

namespace {

// Where each speaker goes in a WAVE file (its bit in the WAVE channel mask).
enum Speaker { FL = 0, FR = 1, FC = 2, LFE = 3, BL = 4, BR = 5, BC = 8, SL = 9, SR = 10 };

// The Vorbis I channel order for 1..8 channels.
const std::vector<std::vector<Speaker>> kVorbisOrder = {
    {FC},
    {FL, FR},
    {FL, FC, FR},
    {FL, FR, BL, BR},
    {FL, FC, FR, BL, BR},
    {FL, FC, FR, BL, BR, LFE},
    {FL, FC, FR, SL, SR, BC, LFE},
    {FL, FC, FR, SL, SR, BL, BR, LFE},
};

} // namespace

// Decodes to 16-bit little-endian signed samples, interleaved in WAVE speaker order, and notes the
// channels and rate of each section of a chained stream. Throws if the stream can't be opened or
// breaks off with an error; a hole in the data is skipped.
ReferenceSound ReferenceDecode(const Bytes& ogg) {
    // fmemopen takes a writable pointer and reads from this memory during decoding, so the copy
    // has to outlive the file.
    Bytes copy = ogg;
    std::FILE* f = ::fmemopen(copy.data(), copy.size(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("fmemopen failed");
    }
    OggVorbis_File vf;
    if (ov_open(f, &vf, nullptr, 0) < 0) {
        // ov_open takes over the file only when it succeeds; after a failure, closing it is still
        // up to the caller.
        std::fclose(f);
        throw std::runtime_error("reference decoder cannot open the stream");
    }
    ReferenceSound out;
    char buffer[4096];
    int section = 0;
    int last = -1;
    while (true) {
        const long n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
        if (n == OV_HOLE) {
            continue;
        }
        if (n < 0) {
            ov_clear(&vf);
            throw std::runtime_error("reference decoder: stream error");
        }
        if (n == 0) {
            break;
        }
        const vorbis_info* info = ov_info(&vf, -1);
        // `last` starts at -1, so section 0 is recorded too.
        if (section != last) {
            last = section;
            out.sections.emplace_back(info->channels, info->rate);
        }
        const auto channels = static_cast<std::size_t>(info->channels);
        // WAVE wants the speakers in the order of their mask bits.
        std::vector<std::size_t> pick(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            pick[c] = c;
        }
        // After the sort, pick[c] is the decoded channel that goes to output place c. For six
        // channels the speaker bits in Vorbis order are 0, 2, 1, 4, 5, 3, which gives pick = 0, 2,
        // 1, 5, 3, 4: the LFE moves from last to fourth. Above eight channels the decoded order
        // stays.
        if (channels >= 1 && channels <= kVorbisOrder.size()) {
            const auto& order = kVorbisOrder[channels - 1];
            std::sort(pick.begin(), pick.end(),
                      [&](std::size_t a, std::size_t b) { return order[a] < order[b]; });
        }
        for (long at = 0; at + static_cast<long>(channels) * 2 <= n;
             at += static_cast<long>(channels) * 2) {
            for (std::size_t c = 0; c < channels; ++c) {
                out.pcm.push_back(static_cast<std::uint8_t>(buffer[at + 2 * pick[c]]));
                out.pcm.push_back(static_cast<std::uint8_t>(buffer[at + 2 * pick[c] + 1]));
            }
        }
    }
    ov_clear(&vf); // closes f
    return out;
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // Catches a file that could not be opened as well, since writing to such a stream leaves it
    // failed.
    if (!f) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// A file that is missing or can't be opened reads as empty, with no error, so a test that must
// tell the two apart has to check that the file exists.
Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads a little-endian number: 44 AC 00 00 in hex gives 44100. The top byte is widened to
// unsigned before its shift, as a value of 128 or more would not fit a signed int. at() throws if
// the bytes run past the end.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
           (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tollvane-XXXXXX").string();
    // mkdtemp replaces the X's in place with a unique ending, which is why `pattern` is a
    // modifiable string and is stored only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

void RecordingView::add(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> RecordingView::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Filters a snapshot taken by calls(), so the lock is not held during the search. A call matches
// when it is `kind` itself or `kind` followed by a blank: "bar" finds "bar" and "bar 50" but not
// "bars 50".
std::vector<std::string> RecordingView::calls(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& c : calls()) {
        if (c.compare(0, kind.size() + 1, kind + " ") == 0 || c == kind) {
            out.push_back(c);
        }
    }
    return out;
}

// Starts the converter and returns at once; the caller owns the pid and must wait for it. Display
// variables are left out of the inherited environment unless `keepDisplay` is set. Throws if the
// program can't be started.
pid_t StartProgram(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions,
                   bool keepDisplay, const std::vector<std::string>& extraEnv) {
    // An added setting takes the place of one of the same name.
    const auto added = [&extraEnv](const char* entry) {
        return std::any_of(extraEnv.begin(), extraEnv.end(), [entry](const std::string& e) {
            // The compared length includes the '=', so "LD=x" replaces "LD=y" but leaves
            // "LD_PRELOAD=y" alone. Each added setting must therefore contain an '='.
            const std::size_t name = e.find('=') + 1;
            return std::strncmp(entry, e.c_str(), name) == 0;
        });
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const bool display =
            std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0;
        if ((keepDisplay || !display) && !added(*e)) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // These pointers lead into the strings of `env`, which must not grow or change from here until
    // posix_spawn has returned. The same holds for `argv` and `argStore`.
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStore{TOLLVANE_EXE};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    // Started as from a terminal whatever ran the tests: the ending signals act as they would
    // there (a background job's shell has them ignored).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag posix_spawn ignores the set of signals given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int started =
        posix_spawn(&pid, TOLLVANE_EXE, actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        throw std::runtime_error("cannot start " TOLLVANE_EXE);
    }
    return pid;
}

// Returns the exit status, or -1 if a signal ended the program, which includes the SIGKILL sent on
// a timeout.
int WaitForProgram(pid_t pid, std::chrono::seconds timeout) {
    // A run that hangs is ended, so that it fails rather than holds the tests up.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // WNOHANG makes waitpid return 0 while the child still runs, so this polls about every 5 ms
    // and can notice the deadline.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult RunProgram(const std::vector<std::string>& args, std::chrono::seconds timeout,
                     const std::vector<std::string>& extraEnv) {
    // Holds the captured output and is deleted on return, so both files are read into the result
    // before that.
    TempDir dir;
    const std::string outPath = (dir / "out.txt").string();
    const std::string errPath = (dir / "err.txt").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes: a child that prints a lot can't block on a full pipe
    // while this process only waits for it to end.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    try {
        pid = StartProgram(args, &actions, false, extraEnv);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    result.status = WaitForProgram(pid, timeout);
    const Bytes out = ReadBytes(outPath);
    const Bytes err = ReadBytes(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

} // namespace tollvane::test
