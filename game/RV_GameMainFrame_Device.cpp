// The main frame's drawing device: creation with the display-format choice and the texture-format
// probe, the render states, the window-mode switches with their reset sequence, the camera, the
// gamma ramp, the render-target list and the version text.
#include <algorithm>
#include <cmath>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_Messages.h"
#include "Kernel/core/RV_Rounding.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/core/RV_Version.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/input/RV_DirectInput.h"
#include "Kernel/input/RV_InputState.h"
#include "game/RV_Application.h"
#include "game/RV_GameMainFrame.h"
#include "game/RV_GameWindow.h"
#include "platform/render/RenderSystem.h"

// Makes the adapter and the device, keeps them in this file's two owners and hands out plain
// pointers to them through the globals and m_pDevice. CreateDevice has to come first: it settles
// the formats and fills the windowed and full-screen parameter sets that SetWindowed and
// SetFullscreen later pass to ResetDevice. A reset drops the device objects of the render targets,
// resets the device, then builds the targets, render states and camera again. The render-target
// entries themselves survive it, because the list keeps each one's size and only the objects are
// remade.
plat::RenderSystem* g_pDirect3D = nullptr;

namespace {

constexpr uint32_t kPresentIntervalOne = 1;

// Stays empty when g_pDirect3D was set before CreateDevice ran; that is how ReleaseDrawingObjects
// tells an adapter of its own from a borrowed one.
std::unique_ptr<plat::RenderSystem> s_pOwnedSystem; // the adapter CreateDevice made
std::unique_ptr<plat::RenderDevice> s_pOwnedDevice;

// The caller passes its own __LINE__, so the exception names the place of the failure and not this
// helper.
[[noreturn]] void ThrowDevice(const char* message, bool second, int line) {
    throw CRV_FatalExeption(__FILE__, line, std::string(message), g_szDirectXUserText, true,
                            second);
}

// A refused device leaves the driver's reason in the log, so a failure that does not come back
// at the next start can still be told apart afterwards.
void LogDeviceFailure() {
    // Called right after each refused attempt, so in full screen the first refusal is logged
    // before the second attempt begins. Needs g_pDirect3D to be set.
    const std::string reason = g_pDirect3D->LastError();
    if (!reason.empty())
        RV_GetLog().Write("ERROR: The drawing device was not made: " + reason + "\n");
}

// Only the device objects go. The entry keeps its width and height, from which
// RestoreRenderTargets makes them again.
void ReleaseEntryObjects(RenderTargetEntry& e) {
    e.pRenderer.reset();
    e.pTexture.reset();
}

} // namespace

void ReleaseDrawingObjects() {
    // The global pointers are cleared before the device is destroyed, so neither of them is left
    // pointing at a dead object.
    g_pSprite = nullptr;
    g_pDevice = nullptr;
    s_pOwnedDevice.reset();
    // Must come before the owner is reset, while the two pointers can still be compared. An
    // adapter set from outside does not match and keeps its pointer.
    if (g_pDirect3D == s_pOwnedSystem.get())
        g_pDirect3D = nullptr;
    s_pOwnedSystem.reset();
}

void CenterInWorkArea(int32_t workLeft, int32_t workTop, int32_t workRight, int32_t workBottom,
                      int32_t width, int32_t height, int32_t& left, int32_t& top) {
    // A work area of 0..1920 and a width of 800 give 560. An area narrower than the window gives a
    // negative position: 0..640 with 800 gives -80.
    left = (workLeft + workRight - width) / 2;
    top = (workTop + workBottom - height) / 2;
}

// Gives two results: the display format goes to m_nDisplayModeFormat, which CreateDevice needs for
// its texture probe, and the back-buffer format is returned. Both are Unknown when no mode fits.
plat::Format CRV_GameMainFrame::ChooseDisplayFormat() {
    using plat::Format;
    RV_GetLog().Write("CDF: ");
    m_nDisplayModeFormat = Format::Unknown;
    const std::vector<plat::DisplayModeInfo> modes = g_pDirect3D->EnumAdapterModes();
    const uint16_t count = uint16_t(modes.size());
    for (uint16_t i = 0; i < count; ++i) {
        const plat::DisplayModeInfo& m = modes[i];
        if (m.width != uint32_t(plat::kPictureWidth) || m.height != uint32_t(plat::kPictureHeight))
            continue;
        // The first fitting mode in the adapter's own order wins, with no ranking between the four
        // formats. An 800 x 600 mode of another format is passed over.
        if (m.format == Format::A8R8G8B8 || m.format == Format::R5G6B5 ||
            m.format == Format::X1R5G5B5 || m.format == Format::X4R4G4B4) {
            RV_GetLog().Write(FormatString("FF = %dX%d %s ", plat::kPictureWidth,
                                           plat::kPictureHeight, plat::FormatName(m.format)));
            m_nDisplayModeFormat = m.format;
            break;
        }
    }
    const Format found = m_nDisplayModeFormat;
    auto accepted = [&](Format backBuffer) {
        return g_pDirect3D->CheckDeviceType(found, backBuffer, false);
    };
    switch (found) {
    // Taken without asking the adapter. The two formats below are asked for first without alpha,
    // then with it.
    case Format::R5G6B5:
        return Format::R5G6B5;
    case Format::X1R5G5B5:
        return accepted(Format::X1R5G5B5)   ? Format::X1R5G5B5
               : accepted(Format::A1R5G5B5) ? Format::A1R5G5B5
                                            : Format::Unknown;
    case Format::X4R4G4B4:
        return accepted(Format::X4R4G4B4)   ? Format::X4R4G4B4
               : accepted(Format::A4R4G4B4) ? Format::A4R4G4B4
                                            : Format::Unknown;
    // Reached when no mode was found, and also for A8R8G8B8, which the loop accepts but which has
    // no case here. The display format then stays set while the back buffer is Unknown.
    default:
        return Format::Unknown;
    }
}

int32_t CRV_GameMainFrame::CreateDevice() {
    using plat::Format;
    // An adapter set beforehand is used as it is. Without a window none can be made, and the check
    // below throws.
    if (!g_pDirect3D) {
        if (m_hWnd)
            s_pOwnedSystem = m_pApplication->GetSystem().CreateRenderSystem(*m_hWnd);
        g_pDirect3D = s_pOwnedSystem.get();
        if (!g_pDirect3D)
            ThrowDevice("Can't create and initialize Direct3D", true, __LINE__);
    }
    plat::DisplayModeInfo desktop;
    if (g_pDirect3D->GetAdapterDisplayMode(desktop) != plat::Result::Ok)
        ThrowDevice("Can't create and initialize Direct3D", true, __LINE__);

    const Format backBuffer = ChooseDisplayFormat();
    const char* name = plat::FormatName(backBuffer);
    RV_GetLog().Write(name ? FormatString("BBF=%s\n", name) : std::string("none"));

    g_OpaqueTextureFormat = Format::R5G6B5;
    g_AlphaTextureFormat = Format::A8R8G8B8;
    // The first format the adapter accepts wins, in this order; if it accepts none, A8R8G8B8 from
    // above stands. The test uses the display format, so ChooseDisplayFormat must have run.
    for (Format f : {Format::A4R4G4B4, Format::A8R3G3B2, Format::A1R5G5B5})
        if (g_pDirect3D->CheckDeviceFormat(m_nDisplayModeFormat, f)) {
            g_AlphaTextureFormat = f;
            break;
        }
    RV_GetLog().Write("TTF: ");

    // Both modes wait for the display's retrace where the driver can: frames come no faster than
    // the display shows them (the main loop sleeps to its rate where nothing waits).
    m_FullscreenParams = plat::PresentParameters();
    m_FullscreenParams.backBufferFormat = backBuffer;
    m_FullscreenParams.windowed = false;
    m_FullscreenParams.presentationInterval = kPresentIntervalOne;
    m_WindowedParams = plat::PresentParameters();
    // In a window the back buffer takes the desktop's format, not the one chosen from the 800 x
    // 600 modes.
    m_WindowedParams.backBufferFormat = desktop.format;
    m_WindowedParams.windowed = true;
    m_WindowedParams.presentationInterval = kPresentIntervalOne;

    RV_GetLog().Write(g_pDirect3D->SupportsIntervalOne() ? "FS_PI=D3DPRESENT_INTERVAL_ONE\n"
                                                         : "FS_PI=D3DPRESENT_INTERVAL_DEFAULT\n");

    std::unique_ptr<plat::RenderDevice> device;
    if (m_bWindowed == 1) {
        RV_GetLog().Write("INFO: Create Windowed\n");
        if (g_pDirect3D->CreateDevice(m_WindowedParams, false, device) != plat::Result::Ok) {
            LogDeviceFailure();
            ThrowDevice("Can't create and initialize Direct3D", false, __LINE__);
        }
    } else {
        // Full screen does not depend on the format found above: the window takes an 800 x 600
        // mode at the desktop's depth, or the desktop letterboxed.
        RV_GetLog().Write("INFO: Create Fullscreen\n");
        // Full screen gets two attempts that differ only in the flag, and only the second refusal
        // is fatal. Windowed mode has a single attempt.
        const plat::Result hw = g_pDirect3D->CreateDevice(m_FullscreenParams, true, device);
        RV_GetLog().Write("ATC 3DDevice: ");
        if (hw != plat::Result::Ok) {
            LogDeviceFailure();
            const plat::Result sw = g_pDirect3D->CreateDevice(m_FullscreenParams, false, device);
            RV_GetLog().Write("STC 3DDevice: ");
            if (sw != plat::Result::Ok) {
                LogDeviceFailure();
                ThrowDevice("Can't create and initialize Direct3D", true, __LINE__);
            }
        }
    }
    // The owner takes the device only after success; the plain pointers below are copies and must
    // never be deleted.
    s_pOwnedDevice = std::move(device);
    m_pDevice = g_pDevice = s_pOwnedDevice.get();
    // The sprite is the device itself under a second name, so it needs no release of its own.
    g_pSprite = g_pDevice;
    ApplyViewport();
    m_pDevice->Clear(0x00000000);
    return 0;
}

// Run again after every device reset, since a Direct3D reset puts the states back to their
// defaults.
void CRV_GameMainFrame_Child::SetupRenderStates() {
    using plat::RenderStateType;
    using plat::StageStateType;
    if (!m_pDevice)
        return;
    plat::RenderDevice& d = *m_pDevice;
    d.SetRenderState(RenderStateType::Lighting, 1);
    d.SetRenderState(RenderStateType::Ambient, 0xFFFFFFFF);
    d.SetRenderState(RenderStateType::ShadeMode, uint32_t(plat::Shade::Gouraud));
    d.SetRenderState(RenderStateType::AlphaBlendEnable, 0);
    d.SetTextureStageState(0, StageStateType::MinFilter, uint32_t(plat::TextureFilter::Linear));
    d.SetTextureStageState(0, StageStateType::MagFilter, uint32_t(plat::TextureFilter::Linear));
    // At stage 0 Direct3D takes Current as the diffuse colour, so colour and alpha are both the
    // texture multiplied by it.
    d.SetTextureStageState(0, StageStateType::ColorArg1, uint32_t(plat::TextureArg::Texture));
    d.SetTextureStageState(0, StageStateType::ColorArg2, uint32_t(plat::TextureArg::Current));
    d.SetTextureStageState(0, StageStateType::ColorOp, uint32_t(plat::TextureOp::Modulate));
    d.SetTextureStageState(0, StageStateType::AlphaArg1, uint32_t(plat::TextureArg::Texture));
    d.SetTextureStageState(0, StageStateType::AlphaArg2, uint32_t(plat::TextureArg::Current));
    d.SetTextureStageState(0, StageStateType::AlphaOp, uint32_t(plat::TextureOp::Modulate));
}

int32_t CRV_GameMainFrame_Child::SetCamera(const plat::Vec3& eye, const plat::Vec3& at,
                                           const plat::Vec3& up, float fovOrWidth,
                                           uint8_t perspective, float zNear, float zFar) {
    if (!m_pDevice)
        return 0;
    m_pDevice->SetTransform(plat::TransformType::View, plat::MatLookAtRH(eye, at, up));
    plat::Mat4 projection;
    if (perspective) {
        // The angle is the horizontal field of view in radians, and w is the view's width at the
        // near plane. The height is 0.75 of it, as 600 is of 800. A right angle with zNear 1 gives
        // tan = 1, so w = 2 and the height is 1.5.
        const float w = 2.0f * zNear * std::tan(fovOrWidth / 2.0f);
        projection = plat::MatPerspectiveRH(w, 0.75f * w, zNear, zFar);
    } else {
        // Here the same argument is a plain width: 800 gives a view 600 high.
        projection = plat::MatOrthoRH(fovOrWidth, 0.75f * fovOrWidth, zNear, zFar);
    }
    m_pDevice->SetTransform(plat::TransformType::Projection, projection);
    return 0;
}

void CRV_GameMainFrame::ResetDevice(const plat::PresentParameters& params) {
    g_pSprite = nullptr;
    // Direct3D does not reset a device while render-target textures are alive, so they go first
    // and come back after the reset.
    ReleaseRenderTargets();
    if (m_pDevice)
        m_pDevice->Reset(params); // a device that stays lost is reset again by the frame update
    RestoreRenderTargets();
    // The sprite pointer is null from the start of the reset until here, when the targets have
    // been rebuilt.
    g_pSprite = m_pDevice;
    SetupRenderStates();
    plat::Vec3 eye, at, up;
    float fov = 0;
    // Without a level there is no camera to put back, and the transforms are left alone.
    if (GetLevelCamera(eye, at, up, fov))
        SetCamera(eye, at, up, fov, 1, 1.0f, 500000.0f);
    ApplyViewport();
}

void CRV_GameMainFrame::SetWindowed() {
    RV_GetLog().Write("INFO: Set Windowed\n");
    // Set before the reset, so that whatever the reset calls already sees the new mode.
    m_bWindowed = 1;
    ResetDevice(m_WindowedParams);
    if (m_hWnd) {
        int32_t workLeft = 0, workTop = 0, workRight = 0, workBottom = 0;
        m_hWnd->GetWorkArea(workLeft, workTop, workRight, workBottom);
        int32_t left = 0, top = 0;
        CenterInWorkArea(workLeft, workTop, workRight, workBottom, plat::kPictureWidth,
                         plat::kPictureHeight, left, top);
        m_hWnd->Show();
        m_hWnd->Move(left, top, plat::kPictureWidth, plat::kPictureHeight);
    }
    // The game is left paused after the switch; nothing in this method lifts it.
    g_bPaused = 1;
    if (m_pDirectInput)
        m_pDirectInput->UnacquireAll();
    // The message mode goes together with the acquire state: released devices with 1 here,
    // acquired devices with 0 in SetFullscreen. Change both as a pair.
    if (m_pInputState)
        m_pInputState->SetMessageMode(1);
}

void CRV_GameMainFrame::SetFullscreen() {
    RV_GetLog().Write("INFO: Set Fullscreen\n");
    m_bWindowed = 0;
    g_bPaused = 1;
    ResetDevice(m_FullscreenParams);
    // Set a second time so that the game ends up paused whatever the reset did to the flag.
    g_bPaused = 1;
    if (m_pDirectInput)
        m_pDirectInput->AcquireAll();
    if (m_pInputState)
        m_pInputState->SetMessageMode(0);
}

void CRV_GameMainFrame::ApplyBrightness(int32_t brightness) {
    if (!m_pDevice)
        return;
    plat::GammaRamp ramp;
    m_pDevice->GetGammaRamp(ramp);
    // The setting comes from a user-editable store: out-of-range values would wrap the entries.
    const float scale = float(std::clamp(brightness, 2000, 10000)) * 0.0002f;
    for (int i = 0; i < 256; ++i) {
        // At 5000 the scale is 1 and entry 255 becomes 65025; at 2000 it is 0.4 and gives 26010.
        // At 10000 the scale is 2, so entry 128 is 65280 and from 129 on the clamp holds every
        // entry at 65535, the most 16 bits can carry.
        float v = float(i) * scale * 255.0f;
        v = std::clamp(v, 0.0f, 65535.0f);
        const uint16_t entry = uint16_t(RoundToInt(v));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
    }
    m_pDevice->SetGammaRamp(ramp);
}

int32_t CRV_GameMainFrame::RestoreRenderTargets() {
    if (!m_pRenderTargets || !m_pDevice)
        return 0;
    int32_t first = 0;
    for (int i = 0; i < m_pRenderTargets->GetCount(); ++i) {
        RenderTargetEntry* e = m_pRenderTargets->GetAt(i);
        if (!e || e->nWidth == 0 || e->nHeight == 0)
            continue; // nothing to draw into
        plat::Result r = m_pDevice->CreateTexture(e->nWidth, e->nHeight, 1, true,
                                                  plat::Format::A8R8G8B8, e->pTexture);
        if (r == plat::Result::Ok) {
            plat::SurfaceDesc desc;
            e->pTexture->GetLevelDesc(0, desc);
            // The renderer takes its size and format from the texture actually made, not from the
            // entry's request, so that the two match.
            r = m_pDevice->CreateRenderToSurface(desc.width, desc.height, desc.format,
                                                 e->pRenderer);
        }
        if (r != plat::Result::Ok) {
            // The entry stays without objects (its form draws directly); the others go on.
            ReleaseEntryObjects(*e);
            const int32_t code = int32_t(plat::ResultCode(r));
            RV_GetLog().Write(FormatString("WARNING: render target %d of %dx%d not made, code %x\n",
                                           i, int(e->nWidth), int(e->nHeight), unsigned(code)));
            // Keeps the first failure's code; later ones are only logged.
            if (!first)
                first = code;
        }
    }
    return first;
}

// Null slots are skipped and the entries stay in the list, ready for RestoreRenderTargets.
int32_t CRV_GameMainFrame::ReleaseRenderTargets() {
    if (!m_pRenderTargets)
        return 0;
    for (int i = 0; i < m_pRenderTargets->GetCount(); ++i)
        if (RenderTargetEntry* e = m_pRenderTargets->GetAt(i))
            ReleaseEntryObjects(*e);
    return 0;
}

RenderTargetEntry* CRV_GameMainFrame::AddRenderTarget(uint32_t width, uint32_t height) {
    if (!m_pRenderTargets)
        return nullptr;
    // The new entry holds only its size; its texture and renderer come from RestoreRenderTargets.
    // It belongs to the list, so callers give it back through RemoveRenderTarget and do not delete
    // it.
    auto* e = new RenderTargetEntry;
    e->nWidth = width;
    e->nHeight = height;
    if (!m_pRenderTargets->Add(e)) {
        delete e;
        return nullptr;
    }
    return e;
}

void CRV_GameMainFrame::RemoveRenderTarget(RenderTargetEntry* entry) {
    if (!m_pRenderTargets || !entry)
        return;
    // Matched by address. An entry that is not in the list is neither released nor deleted; one
    // that is found is gone when the call returns, so the caller must drop its pointer.
    for (int i = 0; i < m_pRenderTargets->GetCount(); ++i)
        if (m_pRenderTargets->GetAt(i) == entry) {
            m_pRenderTargets->RemoveAt(i);
            ReleaseEntryObjects(*entry);
            delete entry;
            return;
        }
}

std::string CRV_GameMainFrame::FormatFileVersion() {
    // Each number is one 16-bit half: 0x00010000 and 0x00090000 give "v. 1.0.9". The low half of
    // the second value is not shown.
    return FormatString("v. %d.%d.%d", int(VELMORIN_FILE_VERSION_MS >> 16),
                        int(VELMORIN_FILE_VERSION_MS & 0xFFFF),
                        int(VELMORIN_FILE_VERSION_LS >> 16));
}
