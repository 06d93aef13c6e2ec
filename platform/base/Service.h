#pragma once
// A process-wide service (the clock, the message boxes, the cursor, the spawner, the settings
// store): one instance of the interface T that the whole program reaches through
// Service<T>::Get(). It is the service's default unless an override is installed; tests install
// their own instance for their run with a ScopedService and get the previous one back when it
// goes.
//
//     plat::ManualClock clock;
//     plat::ScopedService<plat::Clock> useClock(clock); // GetClock() is `clock` until scope end
//
// The default is made on first use by Service<T>::Default(), which the service's own source
// file defines and its header declares:
//
//     template <> Clock& Service<Clock>::Default();             // in Clock.h
//     template <> Clock& Service<Clock>::Default() { ... }      // in Clock.cpp
//
// Get may be called from any thread (the sound worker reads the clock); installing is meant for
// start-up and tests, while no other thread uses the service. The service never owns an override.
#include <atomic>

namespace plat {

template <typename T> class Service {
public:
    // The override when one is installed, else the default.
    static T& Get() {
        T* installed = s_installed.load(std::memory_order_acquire);
        return installed ? *installed : Default();
    }
    // Makes `instance` the service (null: the default again); returns the override it replaces
    // (null when that was the default). The caller keeps `instance` alive while installed.
    static T* Install(T* instance) {
        return s_installed.exchange(instance, std::memory_order_acq_rel);
    }
    // The service's default, made once on first use and kept for the rest of the process.
    static T& Default();

private:
    static inline std::atomic<T*> s_installed{nullptr};
};

// Installs an instance for the guard's lifetime and puts back whatever was installed before.
// Guards nest: the inner one must end first, as scopes do.
template <typename T> class [[nodiscard]] ScopedService {
public:
    explicit ScopedService(T& instance) : m_pPrevious(Service<T>::Install(&instance)) {}
    ~ScopedService() { Service<T>::Install(m_pPrevious); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    T* m_pPrevious;
};

} // namespace plat
