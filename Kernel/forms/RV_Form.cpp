/*
 * Builds a form from its resource, runs it each frame and draws it either directly or as a
 * textured quad placed in the world. RV_ReadForm reads the form's record and then its children,
 * and binds handlers only after that. Reading, binding, fading and drawing treat the form as a
 * control first and then pass down the child list in stored order. Draw chooses the path:
 * EnsureTarget must succeed before DrawThroughTarget may use the device and the target. The quad
 * itself is one vertex buffer shared by all forms.
 */
#include "Kernel/forms/RV_Form.h"

#include <cstring>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/draw/RV_ServerGraphics.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/scene/RV_FrameHost.h"

namespace {

constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;

// Closes the side file however the write ends.
struct SideFileScope {
    CRV_IDNameServer* side;
    ~SideFileScope() {
        if (side && side->IsOpen())
            side->Close();
    }
};

// One quad serves every form. The device is remembered because a vertex buffer can be used only
// with the device that made it.
struct SharedQuadState {
    plat::RenderDevice* device = nullptr;
    std::shared_ptr<plat::VertexBuffer> vertices;
};

SharedQuadState& QuadState() {
    static SharedQuadState state;
    return state;
}

void SetAlphaBlendStates(plat::RenderDevice& d) {
    using plat::RenderStateType;
    // The result is source times alpha plus destination times one minus alpha: at alpha 0.25 a
    // quarter comes from the source. With the alpha test off, faint pixels still blend instead of
    // being dropped.
    d.SetRenderState(RenderStateType::AlphaBlendEnable, 1);
    d.SetRenderState(RenderStateType::AlphaTestEnable, 0);
    d.SetRenderState(RenderStateType::SrcBlend, uint32_t(plat::Blend::SrcAlpha));
    d.SetRenderState(RenderStateType::DestBlend, uint32_t(plat::Blend::InvSrcAlpha));
}

void SetModulateStages(plat::RenderDevice& d) {
    using plat::StageStateType;
    using plat::TextureArg;
    const uint32_t modulate = uint32_t(plat::TextureOp::Modulate);
    d.SetTextureStageState(0, StageStateType::ColorOp, modulate);
    d.SetTextureStageState(0, StageStateType::ColorArg1, uint32_t(TextureArg::Texture));
    d.SetTextureStageState(0, StageStateType::ColorArg2, uint32_t(TextureArg::Current));
    d.SetTextureStageState(0, StageStateType::AlphaOp, modulate);
    d.SetTextureStageState(0, StageStateType::AlphaArg1, uint32_t(TextureArg::Texture));
    d.SetTextureStageState(0, StageStateType::AlphaArg2, uint32_t(TextureArg::Current));
}

plat::Material QuadMaterial(float diffuseAlpha) {
    plat::Material m;
    // Emission alone carries the colour: its values are far above 1 and saturate to white, while
    // the alpha comes from diffuse. The quad is drawn with 1.0 to keep the texture's alpha
    // unchanged.
    m.diffuse = {0, 0, 0, diffuseAlpha};
    m.emissive = {255, 255, 255, 255};
    return m;
}

} // namespace

CRV_Form::CRV_Form(CRV_DataObject* parent, CRV_InputState* input, CRV_FrameHost* frame)
    : CRV_Control(parent, input, frame ? frame->GetSoundStateTable() : nullptr),
      m_pMainFrame(frame) {
    GrowBlock(kRecordSize, CT_FORM);
    SetBlockInt(W_FRAME_COUNT, 1);
    SetBlockWord(W_FORM_ID, RV_NONE_ID);
    SetBlockWord(W_ENTER_KEY, RV_NONE_ID);
    SetBlockWord(W_ESCAPE_KEY, RV_NONE_ID);
    SetBlockVec3(W_SCALE, {1, 1, 1});
}

CRV_Form::~CRV_Form() {
    // Children go first, while the form given to them as parent is still whole. The target belongs
    // to the frame host and is handed back, not deleted.
    m_pChildren.clear();
    if (m_pRenderTarget && m_pMainFrame)
        m_pMainFrame->RemoveRenderTarget(m_pRenderTarget);
}

// A form inside a form has no case here: CT_FORM returns null like an unknown code, and Read turns
// that into a fatal error.
std::unique_ptr<CRV_Control> CRV_Form::CreateControl(uint32_t code) {
    CRV_SoundStateTable* sounds = m_pMainFrame ? m_pMainFrame->GetSoundStateTable() : nullptr;
    CRV_FontServer* fonts = m_pMainFrame ? m_pMainFrame->GetFontServer() : nullptr;
    CRV_InputState* in = m_pInputState;
    switch (code) {
    case CT_BUTTON:
        return std::make_unique<CRV_Button>(this, in, sounds);
    case CT_PICTURE:
        return std::make_unique<CRV_Control>(this, in, sounds);
    case CT_TEXT_LABEL:
        return std::make_unique<CRV_TextLabel>(this, in, sounds, fonts);
    case CT_NUMBER_LABEL:
        return std::make_unique<CRV_NumberLabel>(this, in, fonts);
    case CT_CHECK_BOX:
        return std::make_unique<CRV_CheckBox>(this, in, sounds);
    case CT_SLIDER:
        return std::make_unique<CRV_Slider>(this, in, sounds);
    case CT_EDIT_BOX:
        return std::make_unique<CRV_EditBox>(this, in, sounds, fonts);
    case CT_MESSAGE_LABEL:
        return std::make_unique<CRV_MessageLabel>(this, in, fonts);
    case CT_FONT_LABEL:
        return std::make_unique<CRV_FontLabel>(this, in, fonts);
    case CT_ANIMATED_PICTURE:
        return std::make_unique<CRV_AnimatedPicture>(this, in);
    case CT_STRING_LABEL:
        return std::make_unique<CRV_StringLabel>(this, in, fonts);
    case CT_LIST_BOX:
        return std::make_unique<CRV_ListBox>(this, in, sounds, fonts);
    default:
        return nullptr;
    }
}

bool CRV_Form::AddChild(std::unique_ptr<CRV_Control> child) {
    if (!child || m_pChildren.size() >= kMaxChildren)
        return false;
    m_pChildren.push_back(std::move(child));
    return true;
}

void CRV_Form::Read(CRV_ResourceServers* servers) {
    m_pResourceServers = servers;
    CRV_BinaryServer* stream = servers->GetBinaryServer();
    // The side file closes with the read.
    if (!servers->GetIOManager()->IsPackMode())
        stream->OpenSideFile(servers->GetIDNameServer(), GetFormID());

    // This replaces the form ID in the block, so the side file had to be opened by that ID
    // beforehand. The child count also comes from this record.
    CRV_Control::Read(servers);
    ReadName(servers, this, W_ENTER_KEY);
    ReadName(servers, this, W_ESCAPE_KEY);
    m_pChildren.clear();
    const uint16_t count = GetStoredChildCount();
    m_pChildren.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        // The type code before each child picks the class, and so the record size that the child's
        // Read will insist on.
        uint32_t code = 0;
        stream->Read32(code);
        std::unique_ptr<CRV_Control> child = CreateControl(code);
        if (!child) {
            const CRV_NameServer* names = servers->GetIOManager()->GetNameServer();
            const char* form = names ? names->GetName(stream->GetCurrentID()) : nullptr;
            RV_THROW_FATAL(FormatString("Form %s: child %u has the unknown control type %u\n",
                                        form ? form : "?", unsigned(i), unsigned(code)),
                           nullptr, true, false);
        }
        child->Read(servers);
        m_pChildren.push_back(std::move(child));
    }

    // Only a form drawn through a target asks the frame for one.
    if (IsRenderToTexture() && m_pMainFrame && !m_pRenderTarget && *GetWidth() > 0 &&
        *GetHeight() > 0)
        m_pRenderTarget = m_pMainFrame->AddRenderTarget(uint32_t(*GetWidth()),
                                                        uint32_t(*GetHeight()));
    CRV_ServerGraphics graphics(servers->GetGraphServer(), servers->GetMeshServer());
    BuildFrames(&graphics);
}

void CRV_Form::BuildFrames(CRV_SceneGraphics* graphics) {
    CRV_Control::BuildFrames(graphics);
    for (auto& c : m_pChildren)
        c->BuildFrames(graphics);
}

void CRV_Form::WriteRecord(CRV_RecordSink& sink) {
    if (m_pChildren.size() > kMaxChildren)
        RV_THROW_FATAL(std::string("Form: too many children to write\n"), nullptr, true, false);
    // Only the low 16 bits hold the count; the flags above them stay. A word of 0x00030002 with
    // five children becomes 0x00030005.
    SetBlockWord(W_COUNT_AND_FLAGS, (GetBlockWord(W_COUNT_AND_FLAGS) & 0xFFFF0000u) |
                                        uint32_t(m_pChildren.size()));
    CRV_Control::WriteRecord(sink);
    sink.WriteName(GetBlockWord(W_ENTER_KEY));
    sink.WriteName(GetBlockWord(W_ESCAPE_KEY));
    for (auto& c : m_pChildren) {
        sink.Write32(uint32_t(c->GetControlType()));
        c->WriteRecord(sink);
    }
}

void CRV_Form::Write(CRV_ResourceServers* servers) {
    CRV_IDNameServer* side = servers->GetIDNameServer();
    // Opened before the record is written, because StreamSink leaves out names while the side file
    // is closed.
    if (side)
        side->OpenWrite(GetFormID());
    SideFileScope scope{side};
    CRV_Control::Write(servers);
}

void CRV_Form::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    m_pfnEnterKey = server ? server->GetHandler(GetBlockWord(W_ENTER_KEY)) : CRV_CommandHandler();
    m_pfnEscapeKey =
        server ? server->GetHandler(GetBlockWord(W_ESCAPE_KEY)) : CRV_CommandHandler();
    for (auto& c : m_pChildren)
        c->Bind(server);
}

void CRV_Form::StartFade(int32_t mode) {
    CRV_Control::StartFade(mode);
    // Each child fades to or from its own record's alpha, so a half-transparent child stays
    // half-transparent next to an opaque one.
    for (auto& c : m_pChildren)
        c->StartFade(mode);
}

void CRV_Form::RestoreAlpha() {
    StartFade(FADE_OUT); // every alpha back at its record's
    // Cleared before the next update can step the fade, so the alpha stays and OnFadeOutDone is
    // not called.
    m_nFadeMode = FADE_NONE;
    for (auto& c : m_pChildren)
        c->m_nFadeMode = FADE_NONE;
}

void CRV_Form::ResolveTexture(CRV_SceneGraphics* graphics) {
    CRV_Control::ResolveTexture(graphics);
    for (auto& c : m_pChildren)
        c->ResolveTexture(graphics);
}

void CRV_Form::LosePointer() {
    // By index: a leave command may not add children, but it must not invalidate the walk.
    for (size_t i = 0; i < m_pChildren.size(); ++i)
        m_pChildren[i]->LosePointer();
}

bool CRV_Form::Update(float dt) {
    if (!m_bFormActive)
        return true;
    CRV_Control::Update(dt); // the form's own fade and activate/deactivate; its result is not used
    // By index: a child's handler may not add children, but it must not invalidate the walk.
    for (size_t i = 0; i < m_pChildren.size(); ++i)
        if (!m_pChildren[i]->Update(dt))
            return false;
    // The form's message ID goes in only while the global holds -1, so an ID put there earlier is
    // not overwritten.
    if (g_nFormMessageID == -1) {
        g_nFormMessageID = GetBlockInt(W_FORM_MESSAGE);
        g_bFormMessageRaised = true;
    }
    if (m_pInputState) {
        // A key the form answers is spent: no later reader of the frame (a form below, the
        // level's own Escape, which would ask again the question this Escape just answered)
        // takes the same press.
        auto answer = [this](int32_t key, CRV_CommandHandler& handler) {
            if (!handler || !m_pInputState->GetKey(key))
                return true;
            // Spent before the call, so the press is gone even when the command returns false. A
            // key without a handler is left for others.
            m_pInputState->ConsumeKey(key);
            return Call(handler);
        };
        // Enter is answered first; if its command returns false, Escape is neither asked nor
        // spent.
        if (!answer(kKeyEnter, m_pfnEnterKey) || !answer(kKeyEscape, m_pfnEscapeKey))
            return false;
    }
    return true;
}

void CRV_Form::DrawContent() {
    CRV_Control::Draw();
    for (auto& c : m_pChildren)
        c->Draw();
}

void CRV_Form::Draw() {
    if (!m_bFormVisible)
        return;
    if (IsRenderToTexture() && EnsureTarget())
        DrawThroughTarget();
    else
        DrawContent();
}

std::shared_ptr<plat::VertexBuffer> CRV_Form::SharedQuad(plat::RenderDevice& device) {
    SharedQuadState& s = QuadState();
    if (s.device == &device && s.vertices)
        return s.vertices;
    std::shared_ptr<plat::VertexBuffer> vb;
    if (device.CreateVertexBuffer(4 * kQuadStride, kQuadFvf, vb) != plat::Result::Ok)
        return nullptr;
    // Corners (x, y, z, u, v): top-left, bottom-left, bottom-right, top-right.
    const float v[20] = {-50, 50, 0, 0, 0, -50, -50, 0, 0, 1, 50, -50, 0, 1, 1, 50, 50, 0, 1, 0};
    uint8_t* p = nullptr;
    // The shared state is stored only after the data is in, so a failed lock leaves no empty
    // buffer behind and the next call tries again.
    if (vb->Lock(0, 0, &p) != plat::Result::Ok)
        return nullptr;
    std::memcpy(p, v, sizeof v);
    vb->Unlock();
    s.device = &device;
    s.vertices = vb;
    return vb;
}

void CRV_Form::ReleaseSharedQuad() {
    // Clearing the device pointer matters as much as dropping the buffer: a later device could be
    // created at the same address and would otherwise be given the old buffer.
    QuadState() = SharedQuadState();
}

bool CRV_Form::EnsureTarget() {
    RenderTargetEntry* e = m_pRenderTarget;
    if (!e || !g_pDevice || e->nWidth == 0 || e->nHeight == 0)
        return false;
    // Both objects are made on first use and kept. If either is missing both are made again, and a
    // failure drops both, so the next draw starts over.
    if (!e->pTexture || !e->pRenderer) {
        e->pRenderer.reset();
        e->pTexture.reset();
        if (g_pDevice->CreateTexture(e->nWidth, e->nHeight, 1, true, plat::Format::A8R8G8B8,
                                     e->pTexture) != plat::Result::Ok ||
            g_pDevice->CreateRenderToSurface(e->nWidth, e->nHeight, plat::Format::A8R8G8B8,
                                             e->pRenderer) != plat::Result::Ok) {
            e->pRenderer.reset();
            e->pTexture.reset();
            return false;
        }
    }
    return true;
}

void CRV_Form::SetWorldMatrix() {
    const plat::Vec3 scale = GetBlockVec3(W_SCALE);
    const plat::Vec3 angles = GetAngles();
    const plat::Vec3 at = GetAbsolutePosition();
    const int32_t w = *GetWidth();
    const int32_t h = *GetHeight();
    // The quad is 100 by 100 units, so its height is scaled to the form's proportions: 256 by 128
    // pixels gives 0.5 and a quad of 100 by 50 at scale 1. A zero width cannot be divided by and
    // uses 1.
    const float aspect = w != 0 ? float(h) / float(w) : 1.0f;
    // The order counts: scaling and turning happen about the quad's centre, and only then is it
    // moved into place.
    m_mWorld = plat::MatScaling(scale.x, scale.y * aspect, scale.z) *
               plat::MatRotationYawPitchRoll(angles.x, angles.y, angles.z) *
               plat::MatTranslation(at.x, at.y, at.z);
    if (g_pDevice)
        g_pDevice->SetTransform(plat::TransformType::World, m_mWorld);
}

void CRV_Form::DrawThroughTarget() {
    plat::RenderDevice& d = *g_pDevice;
    RenderTargetEntry& e = *m_pRenderTarget;
    std::shared_ptr<plat::VertexBuffer> quad = SharedQuad(d);
    if (!quad) {
        DrawContent();
        return;
    }
    // The renderer opens a scene of its own, so one already running is ended first and begun again
    // afterwards.
    const bool inScene = d.InScene();
    if (inScene)
        d.EndScene();
    if (e.pRenderer->BeginScene(e.pTexture) == plat::Result::Ok) {
        // Cleared to alpha 0, so parts where nothing is drawn let the world behind the quad show
        // through.
        d.Clear(0x00000000);
        SetAlphaBlendStates(d);
        SetModulateStages(d);
        d.SetMaterial(QuadMaterial(0.0f));
        // The content lands at the texture's origin.
        const plat::Vec3 pos = GetPosition();
        SetPosition({0, 0, pos.z});
        DrawContent();
        // Put back before SetWorldMatrix, which takes the quad's place in the world from the
        // form's position.
        SetPosition(pos);
        e.pRenderer->EndScene();
    }
    if (inScene)
        d.BeginScene();

    const plat::Mat4 savedWorld = d.GetTransform(plat::TransformType::World);
    SetWorldMatrix();
    // Set again because the content's drawing may change these states, and because the block above
    // is skipped when its scene cannot begin.
    SetAlphaBlendStates(d);
    SetModulateStages(d);
    d.SetMaterial(QuadMaterial(1.0f));
    // Seen from the camera the quad winds counter-clockwise: it is never culled, whatever the
    // scene's drawing left behind.
    const uint32_t cull = d.GetRenderState(plat::RenderStateType::CullMode);
    d.SetRenderState(plat::RenderStateType::CullMode, uint32_t(plat::Cull::None));
    d.SetTexture(0, e.pTexture);
    d.SetStreamSource(0, quad, kQuadStride);
    d.SetVertexShader(kQuadFvf);
    // Four corners make two triangles that share the first one: 0-1-2 and 0-2-3.
    d.DrawPrimitive(plat::PrimitiveType::TriangleFan, 0, 2);
    // Cull mode and world matrix are put back for whatever draws next; the blend, stage, material,
    // texture and stream settings stay as left here.
    d.SetRenderState(plat::RenderStateType::CullMode, cull);
    d.SetTransform(plat::TransformType::World, savedWorld);
}

std::unique_ptr<CRV_Form> RV_ReadForm(ResourceID id, const RV_ResourceKind& kind,
                                      CRV_ResourceServers& servers, CRV_InputState* input,
                                      CRV_FrameHost* frame, CRV_CommandServer* commands) {
    auto form = std::make_unique<CRV_Form>(nullptr, input, frame);
    form->GetFormID() = id;
    {
        // This object lives only to the end of the block, so the resource read is over before Bind
        // runs.
        const CRV_BinaryServer::Reader read =
            RV_BeginResourceRead(*servers.GetBinaryServer(), *servers.GetIOManager(), id, kind);
        form->Read(&servers);
    }
    form->Bind(commands);
    form->GetFormID() = id; // reading overwrote it
    // The form comes back idle: Update and Draw return at once until these flags are set.
    form->m_bFormActive = false;
    form->m_bFormVisible = false;
    return form;
}
