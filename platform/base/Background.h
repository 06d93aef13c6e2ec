#pragma once
// Work for a few worker threads, taken in the order given: jobs that take a while and whose
// results the main thread needs only later, such as pictures decoded while the first frames are
// being made. A job owns everything it uses and catches its own exceptions, handing on what went
// wrong in its result: no exception crosses a thread. Jobs still waiting when the program ends are
// dropped.
#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace plat {

// Queues `job`; the workers (started at the first job) run it soon.
void RunInBackground(std::function<void()> job);

// Queues `work` and gives its result through the future. A future of a job dropped at the
// program's end reports a broken promise.
template <class Work>
auto RunInBackgroundFor(Work work) -> std::future<decltype(work())> {
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    RunInBackground([task] { (*task)(); });
    return result;
}

} // namespace plat
