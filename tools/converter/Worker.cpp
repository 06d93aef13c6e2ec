#include "tools/converter/Worker.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <new>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/converter/DecodeAhead.h"
#include "tools/converter/OggSource.h"
#include "tools/converter/OutputFiles.h"
#include "tools/converter/WaveWriter.h"

namespace tollvane {

std::string FormatMessage(const char* format, const std::string& path) {
    std::string text(format);
    for (std::size_t at = text.find("%s"); at != std::string::npos;
         at = text.find("%s", at + path.size())) {
        text.replace(at, 2, path);
    }
    return text;
}

std::string FormatKeptMessage(const char* format, const std::string& path, double kept,
                              double total) {
    // The numbers go in first: a path may hold "%k" itself.
    std::string text(format);
    for (const auto& [mark, seconds] : {std::pair{"%k", kept}, std::pair{"%t", total}}) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) {
            char number[32];
            // A dot whatever the locale (the program never sets one).
            std::snprintf(number, sizeof number, "%.2f s", seconds);
            text.replace(at, 2, number);
        }
    }
    return FormatMessage(text.c_str(), path);
}

namespace {

// True when `output` already exists and is the same file as one of `inputs` (by another name,
// a link, or the same name): writing it would replace that input.
bool OutputIsAnInput(const WaveGroup& group) {
    struct stat out {};
    if (::stat(group.output.c_str(), &out) != 0) {
        return false;
    }
    for (const std::string& input : group.inputs) {
        struct stat in {};
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            return true;
        }
    }
    return false;
}

// One group's sound on its way into its WAVE file: the room left, the format of its header
// (the first sound's) and whether some sound differs from it.
class GroupSound final : public SoundSink {
public:
    GroupSound(const std::string& output, std::size_t cap) : m_output(output), m_room(cap) {}

    // How many of `bytes` of sound in `format` go into the file: whole frames while they fit.
    std::size_t Accept(std::size_t bytes, const WaveFormat& format) {
        const std::size_t fits = m_room.Fit(bytes, format.blockAlign);
        if (fits > 0) {
            if (m_format.channels == 0) {
                m_format = format;
            } else if (!(format == m_format)) {
                m_changed = true;
            }
            m_bytes += fits;
        }
        return fits;
    }

    bool Take(const std::uint8_t* data, std::size_t bytes, const WaveFormat& format) override {
        const std::size_t fits = Accept(bytes, format);
        if (fits > 0) {
            m_output.Append(data, fits, m_format);
        }
        return fits == bytes;
    }

    // Sound decoded ahead, as decoding it now would have given it. When it is the group's first
    // sound, its file becomes the group's.
    DecodeOutcome Replay(const DecodedInput& decoded) {
        DecodeOutcome outcome = decoded.outcome;
        std::size_t taken = 0;
        for (const DecodedInput::Run& run : decoded.runs) {
            const std::size_t fits = Accept(run.bytes, run.format);
            taken += fits;
            if (fits < run.bytes) {
                outcome.stopped = true;
                outcome.failed = false;
                break;
            }
        }
        if (taken > 0 && !m_output.Adopt(decoded.fd, taken, m_format)) {
            m_output.AppendFrom(decoded.fd, kSpillSoundOffset, taken, m_format);
        }
        return outcome;
    }

    // True (once) when some sound since the last call differs in format from the header's.
    bool TakeFormatChange() { return std::exchange(m_changed, false); }
    std::size_t Bytes() const { return m_bytes; }
    WriteResult Finish() { return m_output.Finish(static_cast<std::uint32_t>(m_bytes), m_format); }
    int Error() const { return m_output.Error(); }

private:
    WaveOutput m_output;
    SoundRoom m_room;
    WaveFormat m_format;
    std::size_t m_bytes = 0;
    bool m_changed = false;
};

// Decodes the input now, into the group's sound.
DecodeOutcome DecodeNow(const std::string& input, GroupSound& sound) {
    FileOggSource source;
    if (!source.Open(input)) {
        return {};
    }
    return DecodeOgg(source, sound);
}

} // namespace

unsigned DefaultThreads() {
    // The cores this process may run on (taskset, a container's share), not all the machine's:
    // more decoding threads than that only take turns.
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t ConvertGroups(const std::vector<WaveGroup>& groups, ProgressView& view,
                          std::size_t groupCap, unsigned threads) {
    std::size_t errors = 0;
    auto error = [&](const char* format, const std::string& path) {
        ++errors;
        view.showErrorAndWait(FormatMessage(format, path));
    };
    auto warning = [&](const char* format, const std::string& path) {
        view.showWarningAndWait(FormatMessage(format, path));
    };

    // The stored data size is 32-bit; the cap keeps it well inside.
    const std::size_t cap = std::min<std::size_t>(groupCap, UINT32_MAX - 36);
    std::unique_ptr<DecodeAhead> ahead;
    if (threads > 1) {
        ahead = std::make_unique<DecodeAhead>(groups, threads, cap);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const WaveGroup& group = groups[g];
        view.setPath(group.output);
        // A cut name would be written as some other file; an empty one as "./.part".
        if (group.output.empty() || group.outputCut) {
            error(group.output.empty() ? kNoOutput : kOutputTooLong, std::to_string(g + 1));
            continue;
        }
        // Only a regular file is replaced (a link's target, in its own folder): never a device,
        // a FIFO, a socket or a folder, not through a link that leads nowhere, and not through
        // a link another user planted in a shared folder.
        const OutputPlace place = PlaceOutput(group.output);
        const char* refused = place.kind == OutputKind::NotAFile       ? kOutputNotAFile
                              : place.kind == OutputKind::DanglingLink ? kOutputDangling
                              : place.kind == OutputKind::ForeignLink  ? kOutputForeignLink
                              : OutputIsAnInput(group)                 ? kOutputIsInput
                                                                       : nullptr;
        if (refused != nullptr) {
            if (ahead) {
                ahead->SkipGroup(g);
            }
            error(refused, group.output);
            continue;
        }
        GroupSound sound(place.target, cap);
        bool cutShown = false;
        bool changeShown = false;

        const std::size_t n = group.inputs.size();
        const std::size_t step = (n == 0 || n > 100) ? 0 : 100 / n;
        for (std::size_t k = 0; k < n; ++k) {
            const std::string& input = group.inputs[k];
            view.setProgress(static_cast<int>((k + 1) * step));
            std::unique_ptr<DecodedInput> decoded = ahead ? ahead->Take(g, k) : nullptr;
            // Decoded ahead from the file that is there now, or decoded now.
            FileStamp now;
            if (decoded && !(StampOf(input, now) && now == decoded->stamp)) {
                decoded.reset();
            }
            DecodeOutcome outcome;
            try {
                outcome = decoded ? sound.Replay(*decoded) : DecodeNow(input, sound);
            } catch (const std::bad_alloc&) {
                outcome = {}; // it cannot be decoded: as good as unreadable
            }
            if (!outcome.opened) {
                error(kCantOpenFile, input);
                continue;
            }
            if (sound.TakeFormatChange() && !changeShown) {
                changeShown = true;
                warning(kFormatChanges, input);
            }
            if (outcome.failed) {
                error(kDecodeFailed, input);
            }
            // Sound lost inside the file, said with how much of it is in the output: a hole is
            // skipped and decoding goes on (a warning); a cut file lost its end (an error).
            const auto kept = [&](const char* format) {
                return FormatKeptMessage(format, input, outcome.keptSeconds,
                                         outcome.totalSeconds);
            };
            if (outcome.holes > 0 && !outcome.stopped) {
                view.showWarningAndWait(kept(kStreamHole));
            }
            if (outcome.cut && !outcome.stopped) {
                ++errors;
                view.showErrorAndWait(kept(kStreamCut));
            }
            if (outcome.stopped && !cutShown) {
                cutShown = true;
                error(kSoundCut, input);
            }
        }

        // Nothing at all under the output's name when there is no sound to put there.
        if (sound.Bytes() == 0) {
            error(kNoSound, group.output);
            continue;
        }
        const WriteResult result = sound.Finish();
        // A failed write is said with the system's reason ("No space left on device").
        const auto withReason = [&](const char* format) {
            ++errors;
            std::string text = FormatMessage(format, group.output);
            if (sound.Error() != 0) {
                text += ": " + std::system_category().message(sound.Error());
            }
            view.showErrorAndWait(text);
        };
        switch (result) {
        case WriteResult::Written:
            break;
        case WriteResult::CantOpen:
            withReason(kCantOpenForWrite);
            break;
        case WriteResult::CantWrite:
            withReason(kCantWriteFile);
            break;
        case WriteResult::PartTaken:
            error(kPartTaken, group.output);
            break;
        case WriteResult::PartBusy:
            error(kPartBusy, group.output);
            break;
        case WriteResult::PartUnknown:
            error(kPartUnknown, group.output);
            break;
        case WriteResult::PartLost:
            error(kPartLost, group.output);
            break;
        case WriteResult::NotAFile:
            error(kOutputNotAFile, group.output);
            break;
        }
    }
    if (groups.empty()) {
        view.showWarningAndWait(kNoGroup);
    }
    view.finish();
    return errors;
}

std::size_t ConvertThreadProc(const std::vector<WaveGroup>& groups, ProgressView& view,
                              std::latch& ready) {
    ready.wait();
    return ConvertGroups(groups, view);
}

} // namespace tollvane
