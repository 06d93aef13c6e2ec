// RIFF WAVE output: a 44-byte header and the group's PCM data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tools/converter/Decoder.h"

namespace tollvane {

inline constexpr std::size_t kWaveHeaderSize = 44;

// The header for `dataSize` bytes of 16-bit PCM in `format`.
std::array<std::uint8_t, kWaveHeaderSize> WaveHeader(std::uint32_t dataSize,
                                                     const WaveFormat& format);
// The header a file carries while its sound is still being written: both sizes are 0xFFFFFFFF
// (unknown), which is also how a later run knows a left-over .part file as its own.
std::array<std::uint8_t, kWaveHeaderSize> UnfinishedWaveHeader(const WaveFormat& format);

// Writes the header for `dataSize` bytes of 16-bit PCM in `format`. False on a short write.
bool WriteWaveHeader(std::FILE* file, std::uint32_t dataSize, const WaveFormat& format);
// Writes the header, then the data as one block. False on a short write.
bool WriteWave(std::FILE* file, const std::uint8_t* data, std::uint32_t dataSize,
               const WaveFormat& format);

// Starts the disk writes of a file's data while it is still being written, a few MiB at a
// time without waiting for them, so that the flush that must come before its rename finds
// little left to do.
class EarlyWriteback {
public:
    // The file `fd` now holds data up to `end`.
    void Wrote(int fd, std::int64_t end);

private:
    std::int64_t m_started = 0; // writes are started for the data before this
};

enum class WriteResult {
    Written,
    CantOpen,    // the output could not be created
    PartTaken,   // "<path>.part" exists and is not a file this program left: it is not touched
    PartBusy,    // "<path>.part" is being written by another run of this program
    PartUnknown, // "<path>.part" is there, and with no locks on its file system nothing tells
                 // whether another run is writing it: it is not touched
    PartLost,    // another run took our "<path>.part" for a dead run's: its file is left alone
    CantWrite,   // writing, closing or renaming failed; nothing is left behind
    NotAFile,    // the output is there and is not a regular file (a device, a FIFO, a folder)
};

// One WAVE file written as its sound arrives: through "<path>.part", made on the first Append
// as an unnamed file that gets its header and its lock before its name (never through a link or
// over a file already there; where the file system has no unnamed files, created under its name
// and locked at once), then given its sizes, flushed to disk and renamed into place by Finish,
// and the rename flushed too. Where the file system offers no locks it is written without one.
// A .part that an earlier run left behind in any state (empty, with its unfinished header, or
// complete with its sizes when killed in the flush before its rename; a regular file of this
// user with one name, no run holding its lock) is replaced; any other is left alone. Just before
// the rename the .part must still be the file written: one that another run has put in its
// place is neither renamed nor removed. Dropped unfinished, or when the program is ended by a
// signal (RemovePartsOnSignals), our .part is removed. `path` is where the file goes
// (PlaceOutput's target); a path that turns out not to be a regular file by the time of the
// rename is not replaced.
class WaveOutput {
public:
    explicit WaveOutput(std::string path);
    ~WaveOutput();
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    // Appends sound of the group, whose header will describe `format`. Failures are kept for
    // Finish; after one, sound is dropped.
    void Append(const std::uint8_t* data, std::size_t bytes, const WaveFormat& format);
    // The same with `bytes` read from `fd` at `offset`.
    void AppendFrom(int fd, std::int64_t offset, std::size_t bytes, const WaveFormat& format);
    // Before any other sound: makes the unnamed file `fd` (opened with O_TMPFILE in the output's
    // folder, its first `bytes` of sound from offset kWaveHeaderSize on) the .part itself, so
    // its sound is not copied. False when it cannot be given a name; then nothing is changed.
    bool Adopt(int fd, std::size_t bytes, const WaveFormat& format);
    // Gives the file its header and puts it in place; Written when all of it is there.
    WriteResult Finish(std::uint32_t dataSize, const WaveFormat& format);
    // True once sound has been appended (whether or not it could be written).
    bool Started() const { return m_started; }
    // The system's error behind a CantOpen or CantWrite (errno), or 0.
    int Error() const { return m_error; }

private:
    bool Open(const WaveFormat& format, int adopt = -1);
    // The .part named by `create` (a descriptor, or -1 with errno set), or, when a file is in
    // the way, named again once it has proved to be a dead run's; -1 with m_refusal set when
    // it is not.
    int Claim(const std::function<int()>& create);
    // The unnamed file `unnamed` (or a second descriptor on it) named as the .part.
    int NamePart(int unnamed, bool duplicate);
    int CreatePart();
    // The .part is `fd` from now on: which file it is is noted, so that only that file is ever
    // renamed or removed.
    bool Hold(int fd);
    // The sound goes on from `offset` of the .part.
    bool StartSoundAt(std::size_t offset);
    // True while the .part's name still holds the file written.
    bool HoldsName() const;
    bool Refuse(WriteResult result, int error);
    // Closes the .part without removing it: its name is no longer ours, or another run is about
    // to remove it.
    void LetGo();
    void Fail(WriteResult result, int error);
    void Drop();

    std::string m_path;
    std::string m_part;
    int m_fd = -1;
    std::uint64_t m_device = 0; // which file the .part is
    std::uint64_t m_inode = 0;
    std::int64_t m_end = 0; // the file's size so far
    EarlyWriteback m_writeback;
    bool m_started = false;
    WriteResult m_refusal = WriteResult::Written; // why no .part could be had
    WriteResult m_result = WriteResult::Written;
    int m_error = 0;
};

} // namespace tollvane
