#include "tools/converter/Worker.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <sys/stat.h>

#include "tools/converter/OggSource.h"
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

} // namespace

std::size_t ConvertGroups(const std::vector<WaveGroup>& groups, ProgressView& view,
                          std::size_t groupCap) {
    std::size_t errors = 0;
    auto error = [&](const char* format, const std::string& path) {
        ++errors;
        view.showErrorAndWait(FormatMessage(format, path));
    };
    auto warning = [&](const char* format, const std::string& path) {
        view.showWarningAndWait(FormatMessage(format, path));
    };

    std::vector<std::uint8_t> sound;
    std::vector<std::uint8_t> file;
    // The stored data size is 32-bit; the cap keeps it well inside.
    const std::size_t cap = std::min<std::size_t>(groupCap, UINT32_MAX - 36);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const WaveGroup& group = groups[g];
        view.setPath(group.output);
        // A cut name would be written as some other file; an empty one as "./.part".
        if (group.output.empty() || group.outputCut) {
            error(group.output.empty() ? kNoOutput : kOutputTooLong, std::to_string(g + 1));
            continue;
        }
        if (OutputIsAnInput(group)) {
            error(kOutputIsInput, group.output);
            continue;
        }
        // The header describes the first sound decoded; with no sound at all, the first input
        // that opened.
        WaveFormat format;
        WaveFormat firstOpened;
        sound.clear();
        bool cutShown = false;
        bool changeShown = false;

        const std::size_t n = group.inputs.size();
        const std::size_t step = (n == 0 || n > 100) ? 0 : 100 / n;
        for (std::size_t k = 0; k < n; ++k) {
            const std::string& input = group.inputs[k];
            view.setProgress(static_cast<int>((k + 1) * step));
            if (!ReadWholeFile(input, file)) {
                error(kCantOpenFile, input);
                continue;
            }
            MemOggSource source{file.data(), static_cast<std::int64_t>(file.size()), 0};
            DecodeOutcome outcome;
            const WaveFormat before = format;
            try {
                outcome = DecodeOgg(source, format, sound, cap);
            } catch (const std::bad_alloc&) {
                outcome = {}; // its sound cannot be held: as good as unreadable
                format = before;
            }
            if (!outcome.opened) {
                error(kCantOpenFile, input);
                continue;
            }
            if (firstOpened.channels == 0) {
                firstOpened = outcome.first;
            }
            if (outcome.formatChanged && !changeShown) {
                changeShown = true;
                warning(kFormatChanges, input);
            }
            if (outcome.failed) {
                error(kDecodeFailed, input);
            }
            if (outcome.cut && !cutShown) {
                cutShown = true;
                error(kSoundCut, input);
            }
        }
        if (format.channels == 0) {
            format = firstOpened;
        }
        std::vector<std::uint8_t>().swap(file);

        const WriteResult result = WriteWaveFile(group.output, sound.data(),
                                                 static_cast<std::uint32_t>(sound.size()), format);
        if (result == WriteResult::CantOpen) {
            error(kCantOpenForWrite, group.output);
        } else if (result == WriteResult::CantWrite) {
            error(kCantWriteFile, group.output);
        } else if (result == WriteResult::PartTaken) {
            error(kPartTaken, group.output);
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
