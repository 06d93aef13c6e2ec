#include "tools/converter/DecodeAhead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <system_error>
#include <unistd.h>

#include "tools/converter/OggSource.h"
#include "tools/converter/OutputFiles.h"
#include "tools/converter/WaveWriter.h"

namespace tollvane {

namespace {

// How many inputs past the one being written may be decoded or waiting, per thread.
constexpr std::size_t kAheadPerThread = 2;

// An unnamed file in the output's folder for the sound decoded ahead: on the output's disk, not
// in memory, and gone with its descriptor unless it becomes the output. Its sound starts after
// room for the WAVE header. -1 when the folder takes none.
int OpenSpill(const std::string& output) {
    std::filesystem::path folder = std::filesystem::path(PlaceOutput(output).target).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // Readable as the output would be: it may become the output itself.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 && ::lseek(fd, kSpillSoundOffset, SEEK_SET) != kSpillSoundOffset) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes the sound into the spill file, within a whole group's room, and notes its runs.
class SpillSink final : public SoundSink {
public:
    // The sound of a group's first input (`early`), which likely becomes the group's file, is
    // sent to disk as it comes; the others are copied from the page cache and then dropped.
    SpillSink(DecodedInput& into, std::size_t cap, const std::atomic<bool>& wanted, bool early)
        : m_into(into), m_room(cap), m_wanted(wanted), m_early(early) {}

    bool Take(const std::uint8_t* data, std::size_t bytes, const WaveFormat& format) override {
        if (!m_wanted.load(std::memory_order_relaxed)) {
            throw Abandoned{};
        }
        const std::size_t fits = m_room.Fit(bytes, format.blockAlign);
        for (std::size_t done = 0; done < fits;) {
            const ssize_t n = ::write(m_into.fd, data + done, fits - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw Abandoned{}; // the folder is full: the writer decodes it itself
            }
            done += static_cast<std::size_t>(n);
        }
        m_end += static_cast<std::int64_t>(fits);
        if (m_early) {
            m_writeback.Wrote(m_into.fd, m_end);
        }
        if (fits > 0) {
            if (m_into.runs.empty() || !(m_into.runs.back().format == format)) {
                m_into.runs.push_back({format, 0});
            }
            m_into.runs.back().bytes += fits;
        }
        return fits == bytes;
    }

    struct Abandoned {};

private:
    DecodedInput& m_into;
    SoundRoom m_room;
    const std::atomic<bool>& m_wanted;
    const bool m_early;
    std::int64_t m_end = kSpillSoundOffset;
    EarlyWriteback m_writeback;
};

} // namespace

DecodedInput::~DecodedInput() {
    if (fd >= 0) {
        ::close(fd);
    }
}

DecodeAhead::DecodeAhead(const std::vector<WaveGroup>& groups, unsigned threads,
                         std::size_t groupCap)
    : m_groups(groups), m_cap(groupCap) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
        m_firstJob.push_back(m_jobs.size());
        // A group without a usable output is refused before any input is read.
        if (groups[g].output.empty() || groups[g].outputCut) {
            continue;
        }
        for (std::size_t k = 0; k < groups[g].inputs.size(); ++k) {
            m_jobs.push_back(Job{g, k, State::Waiting, nullptr});
        }
    }
    m_firstJob.push_back(m_jobs.size());
    m_window = std::max<std::size_t>(threads, 1) * kAheadPerThread;
    m_wanted = std::make_unique<std::atomic<bool>[]>(m_jobs.size());
    for (std::size_t j = 0; j < m_jobs.size(); ++j) {
        m_wanted[j] = true;
    }
    // Fewer threads than asked for (or none) only means less is decoded ahead.
    try {
        for (unsigned t = 0; t < threads && t < m_jobs.size(); ++t) {
            m_threads.emplace_back([this] { Run(); });
        }
    } catch (const std::system_error&) {
    }
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (std::size_t j = 0; j < m_jobs.size(); ++j) {
            m_wanted[j] = false;
        }
    }
    m_changed.notify_all();
    for (std::thread& t : m_threads) {
        t.join();
    }
}

void DecodeAhead::DropBefore(std::size_t index) {
    for (std::size_t j = m_consumed; j < index; ++j) {
        m_wanted[j] = false;
        if (m_jobs[j].state != State::Running) {
            m_jobs[j].state = State::Gone;
            m_jobs[j].result.reset();
        }
    }
    m_consumed = std::max(m_consumed, index);
}

std::unique_ptr<DecodedInput> DecodeAhead::Take(std::size_t group, std::size_t input) {
    const std::size_t index = m_firstJob.at(group) + input;
    if (index >= m_firstJob.at(group + 1)) {
        return nullptr;
    }
    std::unique_lock lock(m_mutex);
    DropBefore(index);
    m_changed.notify_all();
    Job& job = m_jobs[index];
    m_changed.wait(lock, [&job] { return job.state != State::Running; });
    std::unique_ptr<DecodedInput> result = std::move(job.result);
    job.state = State::Gone;
    m_wanted[index] = false;
    DropBefore(index + 1);
    m_changed.notify_all();
    return result;
}

void DecodeAhead::SkipGroup(std::size_t group) {
    std::lock_guard lock(m_mutex);
    DropBefore(m_firstJob.at(group + 1));
    m_changed.notify_all();
}

void DecodeAhead::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] {
            return m_stop || (m_next < m_jobs.size() && m_next < m_consumed + m_window);
        });
        if (m_stop) {
            return;
        }
        const std::size_t index = m_next++;
        Job& job = m_jobs[index];
        if (job.state != State::Waiting) {
            continue;
        }
        job.state = State::Running;
        std::unique_ptr<DecodedInput> result = Decode(index, lock);
        job.state = index < m_consumed ? State::Gone : State::Done;
        if (job.state == State::Done) {
            job.result = std::move(result);
        }
        m_changed.notify_all();
    }
}

std::unique_ptr<DecodedInput> DecodeAhead::Decode(std::size_t index,
                                                  std::unique_lock<std::mutex>& lock) {
    const Job& job = m_jobs[index];
    const std::string& output = m_groups[job.group].output;
    const std::string& path = m_groups[job.group].inputs[job.input];
    if (index < m_consumed) {
        return nullptr; // the writer has gone past it meanwhile
    }
    lock.unlock();
    std::unique_ptr<DecodedInput> result;
    try {
        auto decoded = std::make_unique<DecodedInput>();
        decoded->fd = OpenSpill(output);
        FileOggSource source;
        if (decoded->fd >= 0 && source.Open(path, &decoded->stamp)) {
            SpillSink sink(*decoded, m_cap, m_wanted[index], job.input == 0);
            decoded->outcome = DecodeOgg(source, sink);
            // A group's first input likely becomes its file: the rest of its sound starts on
            // its way to disk now too, while this thread goes on with the next input.
            if (job.input == 0) {
                ::sync_file_range(decoded->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
            result = std::move(decoded);
        }
    } catch (const SpillSink::Abandoned&) {
    } catch (const std::bad_alloc&) {
    }
    lock.lock();
    return result;
}

} // namespace tollvane
