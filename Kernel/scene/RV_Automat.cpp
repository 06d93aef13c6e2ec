/*
 * Routes an object's update to a handler chosen by its state number and turns clock values into
 * animation frames. Attach must come first: it gives the object its data block, its link to the
 * automat and the live state that Dispatch then reads. The animation clocks live in the object's
 * block or with the caller, so one automat can serve many objects.
 */
#include "Kernel/scene/RV_Automat.h"

#include <cmath>

#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Rounding.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/scene/RV_GameObjectServer.h"

CRV_Automat::CRV_Automat(CRV_SceneHost* mainFrame) : m_pMainFrame(mainFrame) {
    // No slot is left as a null member pointer, so a state without its own handler can still be
    // dispatched.
    m_aHandlers.fill(&CRV_Automat::StateNoOp);
}

AutomatData* CRV_Automat::ExistingData(const CRV_GameObject* object) {
    return object->m_pAutomatData.get();
}

AutomatData* CRV_Automat::AttachBlock(CRV_GameObject* object, std::unique_ptr<AutomatData> fresh) {
    if (fresh)
        object->m_pAutomatData = std::move(fresh);
    AutomatData* data = object->m_pAutomatData.get();
    object->m_pAutomat = this;
    data->pHeader = object->m_pDesc ? &object->m_pDesc->m_Header : nullptr;
    object->m_nState = STATE_LIVE;
    return data;
}

void CRV_Automat::Attach(CRV_GameObject* object) {
    AttachData<AutomatData>(object);
}

void CRV_Automat::Dispatch(CRV_GameObject* object, float dt) {
    const int32_t state = object->m_nState;
    if (state < 0 || state >= kStateCount) {
        if (!m_bBadStateLogged) {
            m_bBadStateLogged = true;
            RV_GetLog().Write("WARNING: automat state ").WriteInt(state).Write(" has no handler\n");
        }
        return;
    }
    (this->*m_aHandlers[size_t(state)])(object, dt);
}

namespace {

// Frame count of the state's texture and duration of its slot; 0 when there is none.
void StateAnimation(const CRV_GameObject* object, float& frames, float& duration) {
    frames = 0;
    duration = 0;
    if (const TextureEntry* texture = object->GetStateTexture())
        frames = texture->nFrameCount;
    if (const TextureSlotRecord* slot = object->GetStateSlot())
        duration = slot->fDuration;
}

} // namespace

void CRV_Automat::StepAnimation(CRV_GameObject* object, float dt, AutomatData* data) {
    float clock = data->fClock + dt;
    float n = 0, d = 0;
    StateAnimation(object, n, d);
    if (n <= 0 || !(d > 0) || !std::isfinite(d)) {
        data->fClock = 0;
        object->m_nAnimFrame = 0;
        return;
    }
    // With n = 4 and d = 300 the clock may run to 375: frame 3 starts at about 300, and 375 gives
    // 3.75, still cut to 3.
    if (clock > d + d / n)
        clock = 0;
    // Written as a negation so that a NaN clock is reset too, not only a negative one.
    if (!(clock >= 0))
        clock = 0;
    data->fClock = clock;
    object->m_nAnimFrame = static_cast<int32_t>((n - 1) / d * clock);
}

void CRV_Automat::StepAnimationScaled(CRV_GameObject* object, float* clock, float wrap,
                                      float speed) {
    const TextureSlotRecord* slot = object->GetStateSlot();
    *clock += speed * (slot ? slot->fDuration : 0.0f);
    if (*clock > wrap)
        *clock = 0;
    int32_t frame = RoundToInt(*clock * 0.001f);
    const TextureEntry* texture = object->GetStateTexture();
    const int32_t count = texture ? texture->nFrameCount : 0;
    // A missing texture gives count 0 and so frame -1, which is why the lower bound is applied
    // second.
    if (frame >= count)
        frame = count - 1;
    if (frame < 0)
        frame = 0;
    object->m_nAnimFrame = frame;
}
