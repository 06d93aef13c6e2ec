#pragma once
// What a sound needs of the scene object that owns it: the "end with the owner" rule stops a
// sound once its owner is neither visible nor active. The sound worker thread reads these, so
// implementations answer from atomics.
//
// Lifetime: the worker must never read a freed or recycled owner. An implementing class calls
// SoundOwnerGone(this) first thing in its destructor and whenever it is retired; the sound server
// then drops every reference to it under its lock.

class CRV_SoundOwner {
public:
    virtual bool IsOwnerVisible() const = 0;
    virtual bool IsOwnerActive() const = 0;

protected:
    CRV_SoundOwner() = default;
    CRV_SoundOwner(const CRV_SoundOwner&) = default;
    CRV_SoundOwner& operator=(const CRV_SoundOwner&) = default;
    ~CRV_SoundOwner() = default;
};

using SoundOwnerGoneHook = void (*)(const CRV_SoundOwner* owner);

// The sound server installs its hook while it exists; null removes it. Returns the previous one.
SoundOwnerGoneHook SetSoundOwnerGoneHook(SoundOwnerGoneHook hook);

// Tells the sound server (if any) that the owner is going away.
void SoundOwnerGone(const CRV_SoundOwner* owner);
