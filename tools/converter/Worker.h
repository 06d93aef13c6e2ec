// The conversion worker: decodes every group's inputs and writes one WAVE file per group.
#pragma once

#include <cstddef>
#include <latch>
#include <string>
#include <vector>

#include "tools/converter/Decoder.h"
#include "tools/converter/ListFile.h"
#include "tools/converter/ProgressView.h"

namespace tollvane {

// Message texts; %s is a path (or a group's number in the list, counted from 1).
inline constexpr const char* kCantOpenFile = "can't open file %s";
inline constexpr const char* kCantOpenForWrite = "can't open for write file %s";
inline constexpr const char* kCantWriteFile = "can't write file %s";
inline constexpr const char* kPartTaken = "can't write file %s: %s.part is in the way";
inline constexpr const char* kPartBusy =
    "can't write file %s: %s.part is being written by another run";
inline constexpr const char* kPartUnknown =
    "can't write file %s: %s.part is in the way, and its file system has no locks to tell "
    "whether another run is writing it";
inline constexpr const char* kPartLost =
    "can't write file %s: another run put its own %s.part in the place of this run's";
inline constexpr const char* kNoSound = "no sound for %s: it is not written";
inline constexpr const char* kSoundCut = "sound of %s cut at 60 MiB";
inline constexpr const char* kDecodeFailed = "can't decode file %s to its end";
// %k: the seconds of sound kept; %t: the seconds the stream says it holds.
inline constexpr const char* kStreamCut =
    "file %s is cut short (its stream ends before its last page): %k of sound kept";
inline constexpr const char* kStreamHole =
    "file %s has a hole in its stream: %k of its %t of sound kept";
inline constexpr const char* kFormatChanges =
    "%s changes channels or rate within its group; the WAVE header describes the first sound";
inline constexpr const char* kNoOutput = "group %s names no output file";
inline constexpr const char* kOutputTooLong = "output line of group %s is over 511 characters";
inline constexpr const char* kOutputIsInput = "output %s is one of its group's inputs";
inline constexpr const char* kOutputNotAFile = "can't write file %s: it is not a regular file";
inline constexpr const char* kOutputDangling =
    "can't write file %s: it is a link to a file that is not there";
inline constexpr const char* kOutputForeignLink =
    "can't write file %s: it leads through another user's link in a shared folder, "
    "which is not followed";
inline constexpr const char* kListNotAFile = "the list %s is not a regular file";
inline constexpr const char* kNoGroup = "the list holds no group to convert";

// `format` with each %s replaced by `path`.
std::string FormatMessage(const char* format, const std::string& path);
// The same, with %k replaced by `kept` and %t by `total`, in seconds.
std::string FormatKeptMessage(const char* format, const std::string& path, double kept,
                              double total);

// Threads decoding ahead when none are asked for: one per core this process may use.
unsigned DefaultThreads();

// Converts every group, driving `view`: the group's output path, the progress before each
// input, an error for every input or output that fails and for a group with no sound, a warning
// when there is no group and once per group whose sound changes format. Each group's sound is
// written as it comes; with `threads` above 1, that many threads decode the inputs ahead of the
// one being written, which changes nothing of what is shown or written.
// Calls view.finish() at the end and returns the number of errors shown.
std::size_t ConvertGroups(const std::vector<WaveGroup>& groups, ProgressView& view,
                          std::size_t groupCap = kGroupSoundCap,
                          unsigned threads = DefaultThreads());

// The worker thread's body: waits until the view is ready, then converts.
std::size_t ConvertThreadProc(const std::vector<WaveGroup>& groups, ProgressView& view,
                              std::latch& ready);

} // namespace tollvane
