#include "game/automats/RV_InterfaceAutomats.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Kernel/draw/RV_DrawRecords.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/resource/RV_BinaryServer.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_GameObject.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "game/RV_GameMainFrame.h"
#include "game/level/RV_Level.h"
#include "platform/render/RenderDevice.h"

namespace {

constexpr uint32_t kQuadVertices = 4;
constexpr uint32_t kQuadFaces = 2;
constexpr uint32_t kQuadStride = 20;
constexpr uint32_t kQuadIndices = 6;
constexpr uint32_t kUvOffset = 12; // u and v follow the position in each vertex
constexpr float kQuadVertexData[kQuadVertices][5] = {
    {-50, 50, 0, 0, 0},
    {-50, -50, 0, 0, 1},
    {50, -50, 0, 1, 1},
    {50, 50, 0, 1, 0},
};
constexpr uint16_t kQuadIndexData[kQuadIndices] = {0, 1, 2, 0, 2, 3};
constexpr const char* kLoadingForm = "Loading.frm";
constexpr const char* kPopupForm = "CombaScore.frm";
constexpr const char* kWarningEvent = "sИстекаетВремя";
constexpr int kPopupLabels = 2;
constexpr uint64_t kMsPerSecond = 1000;

const RV_ResourceKind kPopupFormKind{
    .nType = NT_FORM,
    .szWrongID = "WARNING: points popup: not a form ID ",
    .bLogID = true,
    .szOpenError = "Ошибка открытия файла для чтения %s",
    .szNoName = "",
    .szEmptyID = "FormID",
};

template <typename Data> Data* InterfaceDataOf(CRV_GameObject* o) {
    return static_cast<Data*>(o->m_pAutomatData.get());
}

void PutFloat(uint8_t* at, float v) { std::memcpy(at, &v, sizeof v); }

// The bar's own quad, its buffers made on the device; without a vertex buffer there is none.
void BuildQuad(BarData* d) {
    d->pVertices.reset();
    d->pIndices.reset();
    if (!g_pDevice)
        return;
    std::shared_ptr<plat::VertexBuffer> vb;
    if (g_pDevice->CreateVertexBuffer(kQuadVertices * kQuadStride, plat::kFvfXyz | plat::kFvfTex1,
                                      vb) != plat::Result::Ok ||
        !vb)
        return;
    uint8_t* p = nullptr;
    if (vb->Lock(0, 0, &p) != plat::Result::Ok)
        return;
    std::memcpy(p, kQuadVertexData, sizeof kQuadVertexData);
    vb->Unlock();
    d->pVertices = std::move(vb);
    std::shared_ptr<plat::IndexBuffer> ib;
    if (g_pDevice->CreateIndexBuffer(kQuadIndices * 2, ib) == plat::Result::Ok && ib &&
        ib->Lock(0, 0, &p) == plat::Result::Ok) {
        for (uint32_t i = 0; i < kQuadIndices; ++i) {
            p[2 * i] = uint8_t(kQuadIndexData[i]);
            p[2 * i + 1] = uint8_t(kQuadIndexData[i] >> 8);
        }
        ib->Unlock();
        d->pIndices = std::move(ib);
    }
}

// Makes the bar's quad the object's mesh copy (none when the quad has no vertex buffer).
void InstallQuad(CRV_GameObject* o, const BarData* d) {
    if (!d->pVertices) {
        o->m_pMesh.reset();
        return;
    }
    auto mesh = std::make_unique<MeshRecord>();
    mesh->nFaceCount = kQuadFaces;
    mesh->nVertexCount = kQuadVertices;
    mesh->nStride = kQuadStride;
    mesh->nFVF = plat::kFvfXyz | plat::kFvfTex1;
    mesh->pVertices = d->pVertices;
    mesh->pIndices = d->pIndices;
    mesh->fRadius = std::sqrt(5000.0f);
    o->m_pMesh = std::move(mesh);
}

} // namespace

// ---- the bars ----

CRV_BarAutomat::CRV_BarAutomat(CRV_SceneHost* frame, std::unique_ptr<CRV_InterfaceHost> host)
    : CRV_Automat(frame), m_pHost(std::move(host)) {
    SetHandler(STATE_BIRTH, &CRV_BarAutomat::OnBirth);
}

template <typename Data> Data* CRV_BarAutomat::AttachBar(CRV_GameObject* o, double units) {
    Data* d = AttachData<Data>(o);
    o->m_nState = STATE_BIRTH;
    d->fFull = o->m_vScale.x;
    // A level without a score target or time limit has nothing to measure: the bar stays empty.
    d->fUnit = units > 0 ? float(double(d->fFull) / units) : 0.0f;
    d->fCurrent = 0;
    d->fStartX = o->GetPosition().x;
    o->m_vScale.x = 0;
    BuildQuad(d);
    InstallQuad(o, d);
    return d;
}

void CRV_BarAutomat::OnBirth(CRV_GameObject* o, float) {
    InterfaceDataOf<BarData>(o)->fStartX = o->GetPosition().x;
    OnBirthExtra(o);
    o->m_nState = STATE_LIVE;
}

void CRV_BarAutomat::Geometry(CRV_GameObject* o, BarData* d, bool always) {
    o->m_vScale.x = d->fCurrent;
    if (d->pVertices) {
        // A mesh copy put back by the object server would otherwise be the one drawn.
        if (!o->m_pMesh || o->m_pMesh->pVertices != d->pVertices)
            InstallQuad(o, d);
        uint8_t* p = nullptr;
        if (d->pVertices->Lock(0, 0, &p) == plat::Result::Ok) {
            // The part of the picture the length shows; the clamp keeps the overshoot of the
            // frame that fills the bar from wrapping a sliver of the picture's start.
            const float u =
                d->fFull > 0 ? std::clamp(d->fCurrent / d->fFull, 0.0f, 1.0f) : 0.0f;
            PutFloat(p + 0 * kQuadStride + kUvOffset, 0);
            PutFloat(p + 0 * kQuadStride + kUvOffset + 4, 0);
            PutFloat(p + 1 * kQuadStride + kUvOffset, 0);
            PutFloat(p + 1 * kQuadStride + kUvOffset + 4, 1);
            PutFloat(p + 2 * kQuadStride + kUvOffset, u);
            PutFloat(p + 3 * kQuadStride + kUvOffset, u);
            d->pVertices->Unlock();
        }
    }
    if (o->m_vScale.x > d->fFull) {
        o->m_vScale.x = d->fFull;
        o->m_nState = STATE_DONE;
    }
    if (always || !o->m_pParent) {
        plat::Vec3 p = o->GetPosition();
        p.x = d->fStartX - kHalfQuad * d->fFull + kHalfQuad * o->m_vScale.x;
        o->SetPosition(p);
    }
}

// -- loading --

CRV_LoadingAutomat::CRV_LoadingAutomat(CRV_SceneHost* frame,
                                       std::unique_ptr<CRV_InterfaceHost> host)
    : CRV_BarAutomat(frame, std::move(host)) {
    SetHandler(STATE_LIVE, &CRV_LoadingAutomat::OnLive);
}

void CRV_LoadingAutomat::Attach(CRV_GameObject* o) { AttachBar<BarData>(o, kUnits); }

void CRV_LoadingAutomat::OnLive(CRV_GameObject* o, float dt) {
    BarData* d = InterfaceDataOf<BarData>(o);
    d->fCurrent += kGrowPerMs * dt;
    const float full = d->fUnit * float(kUnits);
    if (d->fCurrent > full) {
        d->fCurrent = full;
        o->m_nState = STATE_DONE;
    }
    Geometry(o, d, false);
    // Whichever of the two clamps ends the bar, the form opens once, on that frame.
    if (o->m_nState == STATE_DONE) {
        CRV_NameServer* names = m_pHost->GetNameServer();
        if (names)
            m_pHost->ShowForm(names->GetIDByName(kLoadingForm));
    }
}

// -- score --

CRV_ProgressBarAutomat::CRV_ProgressBarAutomat(CRV_SceneHost* frame,
                                               std::unique_ptr<CRV_InterfaceHost> host)
    : CRV_BarAutomat(frame, std::move(host)) {
    SetHandler(STATE_LIVE, &CRV_ProgressBarAutomat::OnLive);
}

void CRV_ProgressBarAutomat::Attach(CRV_GameObject* o) {
    AttachBar<BarData>(o, double(m_pHost->GetScoreTarget()));
}

void CRV_ProgressBarAutomat::OnBirthExtra(CRV_GameObject* o) {
    if (CRV_GameObject* highlight = o->GetChild(0))
        if (highlight->m_pMaterial)
            highlight->m_pMaterial->material.diffuse.a = 0;
}

void CRV_ProgressBarAutomat::OnLive(CRV_GameObject* o, float dt) {
    BarData* d = InterfaceDataOf<BarData>(o);
    const uint32_t target = m_pHost->GetScoreTarget();
    if (target == 0 || d->fUnit <= 0) {
        // No target: nothing to show and the bar never wins the level, but any score has reached
        // a target of 0 (which stops the clock).
        if (target == 0)
            m_pHost->TargetReached() = 1;
        Geometry(o, d, false);
        return;
    }
    const float v = d->fCurrent + kGrowPerMs * dt;
    d->fCurrent = v;
    if (v >= float(target) * d->fUnit - kWinSlack)
        m_pHost->LevelWon() = 1;
    const uint32_t score = uint32_t(m_pHost->LevelScore());
    const float scoreLength = float(score) * d->fUnit;
    CRV_GameObject* highlight = o->GetChild(0);
    MaterialEntry* glow = highlight ? highlight->m_pMaterial.get() : nullptr;
    if (scoreLength - kWinSlack <= v) {
        d->fCurrent = scoreLength;
        if (glow)
            glow->material.diffuse.a = std::max(glow->material.diffuse.a - kHighlightFade * dt, 0.0f);
    } else if (glow) {
        glow->material.diffuse.a = 1;
    }
    if (score >= target)
        m_pHost->TargetReached() = 1;
    Geometry(o, d, false);
}

// -- clock --

CRV_TimeAutomat::CRV_TimeAutomat(CRV_SceneHost* frame, std::unique_ptr<CRV_InterfaceHost> host)
    : CRV_BarAutomat(frame, std::move(host)) {
    SetHandler(STATE_LIVE, &CRV_TimeAutomat::OnLive);
}

void CRV_TimeAutomat::Attach(CRV_GameObject* o) {
    // In 64 bits: a limit of more seconds than 32-bit milliseconds hold must not wrap into a
    // short one.
    AttachBar<TimeBarData>(o, double(m_pHost->GetTimeLimitSeconds()) * double(kMsPerSecond));
}

void CRV_TimeAutomat::OnBirthExtra(CRV_GameObject* o) { o->SetVisible(true); }

ResourceID CRV_TimeAutomat::WarningEvent() const {
    CRV_NameServer* names = m_pHost->GetNameServer();
    return names ? names->GetIDByName(kWarningEvent) : RV_NONE_ID;
}

void CRV_TimeAutomat::OnLive(CRV_GameObject* o, float dt) {
    TimeBarData* d = InterfaceDataOf<TimeBarData>(o);
    CRV_InterfaceHost& h = *m_pHost;
    const uint32_t seconds = h.GetTimeLimitSeconds();
    const uint64_t limit = seconds * kMsPerSecond;
    int32_t& clock = h.LevelTimeMs();
    if (h.TimeRewind()) {
        // Back at a tenth of the limit per second, never past the time ball's target. A step
        // that truncates to nothing (no limit, a short limit, short frames) is one millisecond,
        // so the rewind always ends.
        int32_t step = int32_t(float(seconds) * dt * kRewindRate);
        if (step == 0 && dt > 0)
            step = -1;
        clock += step;
        if (clock < h.TimeRewindTarget()) {
            clock = h.TimeRewindTarget();
            h.TimeRewind() = 0;
        }
    } else if (!h.LevelWon() && !h.LevelLost() && !h.TargetReached()) {
        clock += int32_t(dt);
    }
    if (limit == 0) {
        // No limit: the clock runs, but nothing is lost and nothing warns.
        Geometry(o, d, true);
        return;
    }
    // The elapsed share of the full length: at the limit exactly full, so the bar cannot end
    // (and the clock stop) one rounding before the level is lost. The level is lost by the
    // clock, whatever length its bar has (none at all when it is drawn 0 wide).
    d->fCurrent = d->fFull > 0 ? float(double(clock) * double(d->fFull) / double(limit)) : 0.0f;
    if (uint32_t(clock) > limit) {
        clock = int32_t(std::min<uint64_t>(limit, INT32_MAX));
        h.LevelLost() = 1;
        h.StopLevelSound(WarningEvent());
    }
    if (h.LevelWon())
        h.StopLevelSound(WarningEvent());
    const int64_t left = int64_t(limit) - int64_t(clock);
    if (!d->bWarned && left < kWarningMs) {
        d->bWarned = 1;
        h.PlayLevelSound(WarningEvent());
    }
    if (left > kWarningMs) {
        // A rewind above ten seconds silences the warning and arms it again.
        d->bWarned = 0;
        h.StopLevelSound(WarningEvent());
    }
    Geometry(o, d, true);
}

// ---- the points popup ----

CRV_CombaScoreAutomat::CRV_CombaScoreAutomat(CRV_SceneHost* frame,
                                             std::unique_ptr<CRV_InterfaceHost> host)
    : CRV_Automat(frame), m_pHost(std::move(host)) {
    SetHandler(STATE_LIVE, &CRV_CombaScoreAutomat::OnLive);
    SetHandler(STATE_BIRTH, &CRV_CombaScoreAutomat::OnBirth);
}

void CRV_CombaScoreAutomat::FormatPoints(char (&text)[100], int32_t points, int32_t multiplier) {
    if (multiplier > 1)
        std::snprintf(text, sizeof text, "%dx%d", points, multiplier);
    else
        std::snprintf(text, sizeof text, "%d", points);
}

void CRV_CombaScoreAutomat::Withdraw(CRV_Form* form) {
    if (!form)
        return;
    if (CRV_PtrArray<CRV_Sprite*>* overlays = m_pHost->GetOverlays())
        overlays->RemoveValue(form);
}

std::unique_ptr<CRV_Form> CRV_CombaScoreAutomat::BuildForm() {
    CRV_NameServer* names = m_pHost->GetNameServer();
    CRV_ResourceServers* servers = m_pHost->GetResourceServers();
    const ResourceID id = names ? names->GetIDByName(kPopupForm) : RV_NONE_ID;
    // The start-up name check reports a missing form; the popup then shows nothing.
    if (id == RV_NONE_ID || !servers || !servers->GetBinaryServer() || !servers->GetIOManager())
        return nullptr;
    auto form = RV_ReadForm(id, kPopupFormKind, *servers, m_pHost->GetInputState(),
                            m_pHost->GetFrameHost(), m_pHost->GetCommandServer());
    form->m_bFormVisible = true;
    form->m_bFormActive = true;
    return form;
}

void CRV_CombaScoreAutomat::Attach(CRV_GameObject* o) {
    // The form of an earlier life goes with the block that the attach resets.
    Withdraw(static_cast<CRV_Form*>(o->m_pPopupForm));
    o->m_pPopupForm = nullptr;
    PopupData* d = AttachData<PopupData>(o);
    o->m_nState = STATE_BIRTH;
    d->fAlpha = kStartAlpha;
    d->pForm = BuildForm();
    o->m_pPopupForm = d->pForm.get();
}

void CRV_CombaScoreAutomat::Detach(CRV_GameObject* o) {
    auto* form = static_cast<CRV_Form*>(o->m_pPopupForm);
    Withdraw(form);
    o->m_pPopupForm = nullptr;
    if (PopupData* d = dynamic_cast<PopupData*>(o->m_pAutomatData.get()))
        d->pForm.reset();
}

void CRV_CombaScoreAutomat::PlaceForm(CRV_GameObject* o, CRV_Form* form) {
    const plat::Vec3 p = o->GetPosition();
    form->SetPosition({p.x + kClientHalfWidth, kClientHalfHeight - p.y, 0});
}

void CRV_CombaScoreAutomat::OnBirth(CRV_GameObject* o, float) {
    PopupData* d = InterfaceDataOf<PopupData>(o);
    FormatPoints(d->szText, o->m_nPopupPoints, o->m_nPopupMultiplier);
    const plat::Vec3 p = o->GetPosition();
    if (CRV_Form* form = d->pForm.get()) {
        // At the object's client pixel from the first frame it is drawn.
        PlaceForm(o, form);
        for (int i = 0; i < std::min(kPopupLabels, form->GetChildCount()); ++i)
            if (auto* label = dynamic_cast<CRV_StringLabel*>(form->GetChild(i)))
                label->m_pStringVar = d->szText;
        if (CRV_PtrArray<CRV_Sprite*>* overlays = m_pHost->GetOverlays())
            overlays->Add(form);
    }
    d->fSlopeNum = p.x - kTargetX;
    d->fSlopeDen = p.y - kTargetY;
    o->m_nState = STATE_LIVE;
}

void CRV_CombaScoreAutomat::OnLive(CRV_GameObject* o, float dt) {
    PopupData* d = InterfaceDataOf<PopupData>(o);
    d->fAlpha -= kFadePerMs * dt;
    CRV_Form* form = d->pForm.get();
    if (form) {
        const uint8_t alpha = uint8_t(std::clamp(int32_t(d->fAlpha), 0, 255));
        for (int i = 0; i < std::min(kPopupLabels, form->GetChildCount()); ++i)
            form->GetChild(i)->SetAlpha(alpha);
    }
    // Up and along the line to the score display; a popup level with it only rises.
    const float step = kRisePerMs * dt;
    plat::Vec3 p = o->GetPosition();
    p.y += step;
    if (d->fSlopeDen != 0)
        p.x += step * d->fSlopeNum / d->fSlopeDen;
    o->SetPosition(p);
    if (form)
        PlaceForm(o, form);
    if (d->fAlpha <= 0) {
        o->SetActive(false);
        o->SetVisible(false);
        Withdraw(form);
    }
}

// ---- the main frame as the interface sees it ----

namespace {

class CRV_FrameInterfaceHost final : public CRV_InterfaceHost {
public:
    explicit CRV_FrameInterfaceHost(CRV_GameMainFrame& frame) : m_Frame(frame) {}

    int32_t& LevelScore() override { return m_Frame.m_nLevelScore; }
    int32_t& LevelTimeMs() override { return m_Frame.m_nLevelTimeMs; }
    uint8_t& TimeRewind() override { return m_Frame.m_bTimeRewind; }
    int32_t& TimeRewindTarget() override { return m_Frame.m_nTimeRewindTarget; }
    uint8_t& TargetReached() override { return m_Frame.m_bTargetReached; }
    uint8_t& LevelWon() override { return m_Frame.m_bLevelWon; }
    uint8_t& LevelLost() override { return m_Frame.m_bLevelLost; }
    uint32_t GetScoreTarget() override {
        return m_Frame.m_pLevel ? uint32_t(m_Frame.m_pLevel->Header().nScoreTarget) : 0;
    }
    uint32_t GetTimeLimitSeconds() override {
        return m_Frame.m_pLevel ? uint32_t(m_Frame.m_pLevel->Header().nTimeLimit) : 0;
    }
    CRV_PtrArray<CRV_Sprite*>* GetOverlays() override { return m_Frame.m_pOverlays; }
    CRV_NameServer* GetNameServer() override { return m_Frame.GetNameServer(); }
    void ShowForm(ResourceID id) override {
        if (CRV_FormManager* forms = m_Frame.GetFormManager())
            forms->ShowForm(id, false, false);
    }
    CRV_FrameHost* GetFrameHost() override { return &m_Frame; }
    CRV_ResourceServers* GetResourceServers() override { return m_Frame.GetResourceServers(); }
    CRV_InputState* GetInputState() override { return m_Frame.GetInputState(); }
    CRV_CommandServer* GetCommandServer() override { return m_Frame.GetCommandServer(); }
    void PlayLevelSound(ResourceID event) override {
        if (CRV_SoundStateTable* table = m_Frame.GetSoundStateTable())
            table->PlayStateSounds(m_Frame.m_idFirstStrategyLevel, event, nullptr, 1.0f, 0);
    }
    void StopLevelSound(ResourceID event) override {
        if (CRV_SoundStateTable* table = m_Frame.GetSoundStateTable())
            table->StopStateSounds(m_Frame.m_idFirstStrategyLevel, event);
    }

private:
    CRV_GameMainFrame& m_Frame;
};

} // namespace

std::unique_ptr<CRV_InterfaceHost> RV_MakeFrameInterfaceHost(CRV_GameMainFrame& frame) {
    return std::make_unique<CRV_FrameInterfaceHost>(frame);
}
