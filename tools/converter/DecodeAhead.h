// Decoding the inputs of the groups ahead of the one being written, on a pool of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/converter/Decoder.h"
#include "tools/converter/ListFile.h"
#include "tools/converter/WaveWriter.h"

namespace tollvane {

// Where the sound of an input decoded ahead starts in its file: after room for a WAVE header.
inline constexpr long kSpillSoundOffset = static_cast<long>(kWaveHeaderSize);

// The sound of one input decoded ahead: its blocks of one format, in order, kept in an unnamed
// file beside the group's output (so the memory it takes stays small), and how decoding ended.
struct DecodedInput {
    struct Run {
        WaveFormat format;
        std::size_t bytes = 0;
    };
    FileStamp stamp;
    DecodeOutcome outcome; // stopped: the input held more than a whole group's room
    std::vector<Run> runs;
    int fd = -1; // the runs' bytes one after the other from kSpillSoundOffset
    ~DecodedInput();
};

// The inputs of the usable groups, in list order, decoded by `threads` threads at most a few
// inputs ahead of the one the writer asks for. The writer asks for every input in order (or
// skips a group); what it gets is the same as decoding the input itself then, or nothing, when
// it must decode the input itself (not decoded ahead, or the file changed since).
class DecodeAhead {
public:
    DecodeAhead(const std::vector<WaveGroup>& groups, unsigned threads, std::size_t groupCap);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Input `input` of group `group`: waits while it is being decoded. Everything before it is
    // dropped.
    std::unique_ptr<DecodedInput> Take(std::size_t group, std::size_t input);
    // Drops everything up to the end of `group`.
    void SkipGroup(std::size_t group);

private:
    enum class State { Waiting, Running, Done, Gone };
    struct Job {
        std::size_t group = 0;
        std::size_t input = 0;
        State state = State::Waiting;
        std::unique_ptr<DecodedInput> result;
    };

    void Run();
    std::unique_ptr<DecodedInput> Decode(std::size_t index, std::unique_lock<std::mutex>& lock);
    void DropBefore(std::size_t index);

    const std::vector<WaveGroup>& m_groups;
    const std::size_t m_cap;
    std::vector<Job> m_jobs;
    std::vector<std::size_t> m_firstJob; // per group, its first input's job
    std::size_t m_window;
    // Per job, false once the writer no longer wants it: its decoding stops early.
    std::unique_ptr<std::atomic<bool>[]> m_wanted;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;     // the first job no thread has taken
    std::size_t m_consumed = 0; // jobs before this one are the writer's past
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace tollvane
