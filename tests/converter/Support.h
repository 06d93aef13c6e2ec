// Helpers for the converter's tests: generated Ogg Vorbis fixtures, temp folders, a view that
// records what the worker asks of it, and running the program.
#pragma once

#include <spawn.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/converter/Decoder.h"
#include "tools/converter/ProgressView.h"

namespace tollvane::test {

using Bytes = std::vector<std::uint8_t>;

// An Ogg Vorbis stream of `frames` frames encoded with libvorbisenc: channel c a sine of
// 440 × (1 + c/2) Hz and `amplitude` (0: silence; above 1 the decoded samples must be clipped),
// so that every channel differs. vorbisfile gives back exactly `frames` frames. Each stream gets
// its own serial number, so streams put one after the other make a chained file.
Bytes MakeOgg(int channels, long rate, long frames, double amplitude = 0.5, float quality = 0.3f);

// `ogg` (one stream) with `pad` zero bytes added to each of its sound packets, which a decoder
// reads past: a large file that decodes to the same small sound.
Bytes PadOggPackets(const Bytes& ogg, std::size_t pad);

// What libvorbisfile itself gives for `ogg`, read through stdio and put into WAVE's channel
// order: the reference the converter's output is compared with.
struct ReferenceSound {
    Bytes pcm;                                        // 16-bit little-endian, WAVE order
    std::vector<std::pair<int, long>> sections;       // channels and rate of each section
};
ReferenceSound ReferenceDecode(const Bytes& ogg);

// Gathers decoded sound in memory, within a room of `cap` bytes, noting the first format.
class VectorSink final : public SoundSink {
public:
    explicit VectorSink(std::size_t cap) : room(cap) {}
    bool Take(const std::uint8_t* data, std::size_t bytes, const WaveFormat& format) override {
        const std::size_t fits = room.Fit(bytes, format.blockAlign);
        if (fits > 0 && first.channels == 0) {
            first = format;
        }
        sound.insert(sound.end(), data, data + fits);
        return fits == bytes;
    }
    SoundRoom room;
    WaveFormat first;
    Bytes sound;
};

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
Bytes ReadBytes(const std::filesystem::path& path);

// Little-endian fields of a byte block.
std::uint32_t Le32(const Bytes& b, std::size_t at);
std::uint16_t Le16(const Bytes& b, std::size_t at);

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Records the worker's calls as "path <p>", "progress <n>", "error <text>", "warning <text>",
// "finish".
class RecordingView final : public ProgressView {
public:
    void run(std::latch& ready) override { ready.count_down(); }
    void setPath(const std::string& path) override { add("path " + path); }
    void setProgress(int percent) override { add("progress " + std::to_string(percent)); }
    void showErrorAndWait(const std::string& message) override { add("error " + message); }
    void showWarningAndWait(const std::string& message) override { add("warning " + message); }
    void finish() override { add("finish"); }

    std::vector<std::string> calls() const;
    std::vector<std::string> calls(const std::string& kind) const; // only calls of one kind

private:
    void add(std::string call);
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

struct RunResult {
    int status = -1; // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Starts the tollvane program with `args`, its standard streams set up by `actions`, no
// display unless `keepDisplay`, and `extraEnv` ("NAME=value") added to its environment; throws
// when it cannot start.
pid_t StartProgram(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions,
                   bool keepDisplay = false, const std::vector<std::string>& extraEnv = {});

// Runs the tollvane program with `args`, no display, `extraEnv` added to its environment and
// its output in files; killed (status -1) when it has not ended within `timeout`.
RunResult RunProgram(const std::vector<std::string>& args,
                     std::chrono::seconds timeout = std::chrono::seconds(120),
                     const std::vector<std::string>& extraEnv = {});

// Ends `pid` when it has not ended within `timeout` and gives its exit status (-1 when it did
// not exit normally).
int WaitForProgram(pid_t pid, std::chrono::seconds timeout);

} // namespace tollvane::test
