#pragma once
// A form: one screen element of the interface (menu, dialog, end screen), itself a control that
// owns its child controls, updates and draws them, runs its Enter-key and Escape-key commands,
// publishes its form message, and can draw itself and its children into a render target shown on
// a quad under the form manager's camera.
//
// The form file (".frm"): the 160-byte form record, then per child a uint32 control type code
// followed by that control's record. In loose-file mode the side file holds the form's thirteen
// control names, its two key commands, then each child's names in file order.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/forms/RV_Control.h"
#include "platform/render/Mat4.h"

class CRV_FrameHost;
struct RenderTargetEntry;

class CRV_Form : public CRV_Control {
public:
    enum : int { W_FORM_ID = 36, W_COUNT_AND_FLAGS = 37, W_ENTER_KEY = 38, W_ESCAPE_KEY = 39 };
    static constexpr size_t kRecordSize = 160;
    // The low byte of the flags word: draw through a render target.
    static constexpr uint32_t kRenderToTextureFlag = 0xFF;
    static constexpr size_t kMaxChildren = 0xFFFF;
    // The quad: 100 x 100 units, position and one texture coordinate per vertex.
    static constexpr uint32_t kQuadFvf = 0x102;
    static constexpr uint32_t kQuadStride = 20;

    // `frame` gives the sound-state table, the font server, render targets and the variables; it
    // may be null (then none of them).
    CRV_Form(CRV_DataObject* parent, CRV_InputState* input, CRV_FrameHost* frame);
    ~CRV_Form() override;

    ControlType GetControlType() const override { return CT_FORM; }

    // With the binary stream open on the form's resource: the record, in loose mode the side file
    // of the form's ID, each child by its type code (an unknown code is a fatal error naming the
    // form and the code), then the frames of the form and of every child.
    void Read(CRV_ResourceServers* servers) override;
    // The form and its children; through the binary stream it also writes the form's side file.
    void Write(CRV_ResourceServers* servers) override;
    void WriteRecord(CRV_RecordSink& sink) override;

    bool Update(float dt) override;
    void Draw() override;
    void Bind(CRV_CommandServer* server) override;
    void StartFade(int32_t mode) override;
    // Every child loses the pointer; the form's own enter and leave are its activate and
    // deactivate commands, which the form manager runs, so its own state is left alone.
    void LosePointer() override;
    // Ends any fade of the form and its children at their record alpha.
    void RestoreAlpha();
    void ResolveTexture(CRV_SceneGraphics* graphics) override;
    void BuildFrames(CRV_SceneGraphics* graphics) override;

    ResourceID& GetFormID() { return reinterpret_cast<ResourceID&>(BlockRef(W_FORM_ID)); }
    uint8_t& GetExtraFlag() { return static_cast<uint8_t*>(GetBlockBytes())[150]; }
    uint16_t GetStoredChildCount() const { return uint16_t(GetBlockWord(W_COUNT_AND_FLAGS)); }
    bool IsRenderToTexture() const { return (GetBlockWord(W_FLAGS) & kRenderToTextureFlag) != 0; }
    // False (the control is deleted) when the form holds the most children a file can count.
    bool AddChild(std::unique_ptr<CRV_Control> child);
    int GetChildCount() const { return int(m_pChildren.size()); }
    CRV_Control* GetChild(int i) const { return m_pChildren.at(size_t(i)).get(); }
    CRV_CommandHandler& GetEnterKeyHandler() { return m_pfnEnterKey; }
    CRV_CommandHandler& GetEscapeKeyHandler() { return m_pfnEscapeKey; }

    // The control a type code makes (null for a code that is not a child's).
    std::unique_ptr<CRV_Control> CreateControl(uint32_t code);
    // The quad's world matrix: scaling (the quad takes the form's aspect), yaw-pitch-roll from
    // the angles, translation to the absolute position; set as the device's world transform.
    void SetWorldMatrix();
    // The one quad every form's render target is shown on, made on the device on first use.
    static std::shared_ptr<plat::VertexBuffer> SharedQuad(plat::RenderDevice& device);
    static void ReleaseSharedQuad();

    bool m_bFormVisible = true;
    bool m_bFormActive = true;
    bool m_bModal = false;
    bool m_bClosing = false;
    plat::Mat4 m_mWorld;
    RenderTargetEntry* m_pRenderTarget = nullptr; // the frame's; only for render-to-texture forms
    CRV_FrameHost* m_pMainFrame;                  // not owned

protected:
    void OnFadeOutDone() override { m_bClosing = true; }

private:
    void DrawContent();
    // The entry's texture and renderer, made when missing; false when there are none.
    bool EnsureTarget();
    void DrawThroughTarget();

    std::vector<std::unique_ptr<CRV_Control>> m_pChildren;
    CRV_CommandHandler m_pfnEnterKey, m_pfnEscapeKey;
};

struct RV_ResourceKind;
class CRV_CommandServer;

// The form resource `id` read from the pack with its commands bound, hidden and inactive. A
// failed read throws as every resource read does; `kind` names the reader in its messages.
std::unique_ptr<CRV_Form> RV_ReadForm(ResourceID id, const RV_ResourceKind& kind,
                                      CRV_ResourceServers& servers, CRV_InputState* input,
                                      CRV_FrameHost* frame, CRV_CommandServer* commands);
