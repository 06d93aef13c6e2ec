#pragma once
// The behaviour of one kind of game object. One instance per kind is shared by all objects of
// that kind; what belongs to one object lives in the object's AutomatData block.
#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "Kernel/scene/RV_SceneRecords.h"

class CRV_GameObject;
class CRV_SceneHost;

enum AutomatState : int32_t {
    STATE_LIVE = 0,
    STATE_BIRTH = 1,
    STATE_DRAG = 2,
    STATE_ACTION = 4,
    STATE_DEATH = 5,
    STATE_DONE = 8,
};

// The per-object block of an automat. Kinds derive their own data from it; value-initialising a
// kind's data is its zeroed state.
struct AutomatData {
    int32_t nWord0 = 0;
    float fClock = 0; // StepAnimation's clock, ms
    const GameObjectDescHeader* pHeader = nullptr;
    virtual ~AutomatData() = default;
};

class CRV_Automat {
public:
    static constexpr int kStateCount = 11;
    using StateHandler = void (CRV_Automat::*)(CRV_GameObject* object, float dt);

    explicit CRV_Automat(CRV_SceneHost* mainFrame);
    virtual ~CRV_Automat() = default;
    CRV_Automat(const CRV_Automat&) = delete;
    CRV_Automat& operator=(const CRV_Automat&) = delete;

    // Gives the object a zeroed three-word block and state 0.
    virtual void Attach(CRV_GameObject* object);
    virtual void Detach(CRV_GameObject* object) {}

    // Runs the handler of the object's state; states outside 0-10 do nothing.
    void Dispatch(CRV_GameObject* object, float dt);

    // Advances the data's clock by dt and picks the animation frame: frames 0 to n - 1 over the
    // state's duration d, the last one held for d / n, then again from frame 0. No frames or no
    // duration gives frame 0.
    static void StepAnimation(CRV_GameObject* object, float dt, AutomatData* data);
    // The clock advances by speed times the state's duration; frame = clock / 1000 rounded,
    // within the texture's frames.
    static void StepAnimationScaled(CRV_GameObject* object, float* clock, float wrap, float speed);

    CRV_SceneHost* GetMainFrame() const { return m_pMainFrame; }

protected:
    void StateNoOp(CRV_GameObject*, float) {}
    template <typename Kind>
    void SetHandler(int state, void (Kind::*handler)(CRV_GameObject*, float)) {
        m_aHandlers.at(size_t(state)) = static_cast<StateHandler>(handler);
    }
    // The common part of every kind's Attach: keeps the object's block when it is of type Data
    // (else replaces it), resets it to Data's zeroed state, attaches, sets the header and state 0.
    template <typename Data> Data* AttachData(CRV_GameObject* object);
    // The object's block, and the rest of Attach once the block is ready (fresh: a new block
    // that replaces the object's).
    static AutomatData* ExistingData(const CRV_GameObject* object);
    AutomatData* AttachBlock(CRV_GameObject* object, std::unique_ptr<AutomatData> fresh);

    std::array<StateHandler, kStateCount> m_aHandlers;
    CRV_SceneHost* m_pMainFrame;

private:
    bool m_bBadStateLogged = false;
};

template <typename Data> Data* CRV_Automat::AttachData(CRV_GameObject* object) {
    static_assert(std::is_base_of_v<AutomatData, Data>);
    AutomatData* existing = ExistingData(object);
    if (existing && typeid(*existing) == typeid(Data)) {
        *static_cast<Data*>(existing) = Data();
        return static_cast<Data*>(AttachBlock(object, nullptr));
    }
    return static_cast<Data*>(AttachBlock(object, std::make_unique<Data>()));
}
