#pragma once
// What the frame benchmarks share: the calling thread's CPU time (the GL driver's own threads
// are not the frame's cost) and one scene made on first use, null when it cannot be made (no
// display).
#include <ctime>

namespace bench {

inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename Scene> Scene* SharedScene() {
    static Scene* scene = [] {
        auto* s = new Scene;
        return s->Init() ? s : nullptr;
    }();
    return scene;
}

} // namespace bench
