/*
 * Runs queued jobs on a small set of threads that share one queue under one mutex. Callers append
 * and wake a worker; workers take from the front, so jobs start in order but may finish in
 * another.
 */
#include "platform/base/Background.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

// The main thread keeps a core of its own; more workers than this only take cores the drawing
// driver's threads want.
constexpr unsigned kMaxWorkers = 3;

class Workers {
public:
    Workers() {
        // hardware_concurrency may return 0; the floor of 2 still gives one worker. Four cores or
        // more give three.
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < std::min(kMaxWorkers, cores - 1); ++i)
            m_threads.emplace_back([this] { Work(); });
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            // Waiting jobs are dropped, but a running one is finished, because join waits for it.
            m_jobs.clear();
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    void Add(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void Work() {
        for (;;) {
            // Declared inside the loop so that a finished job's captures are released before the
            // next wait.
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs without the lock, so other workers and Add are not held up.
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace

void RunInBackground(std::function<void()> job) {
    // Built at the first call and destroyed at program exit, which joins the threads.
    static Workers workers;
    workers.Add(std::move(job));
}

} // namespace plat
