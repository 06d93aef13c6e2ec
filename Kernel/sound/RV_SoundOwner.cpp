/*
 * Passes a departing owner to the installed hook, held in one atomic pointer; without one nothing
 * happens.
 */
#include "Kernel/sound/RV_SoundOwner.h"

#include <atomic>

namespace {
std::atomic<SoundOwnerGoneHook> g_hook{nullptr};
}

SoundOwnerGoneHook SetSoundOwnerGoneHook(SoundOwnerGoneHook hook) {
    return g_hook.exchange(hook);
}

void SoundOwnerGone(const CRV_SoundOwner* owner) {
    if (const SoundOwnerGoneHook hook = g_hook.load())
        hook(owner);
}
