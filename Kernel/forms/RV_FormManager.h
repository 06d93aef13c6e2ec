#pragma once
// The form manager: shows forms by ID, keeping them on a stack whose top is the active form, runs
// their activate and deactivate commands (a form's enter and leave commands) as the top changes,
// routes input to the stacked forms each frame and draws them under its own camera. Each form is
// read once and cached for the rest of the run.
#include <cstdint>
#include <memory>
#include <vector>

#include "Kernel/resource/RV_NameServer.h"
#include "platform/render/Mat4.h"

class CRV_Form;
class CRV_FrameHost;

class CRV_FormManager {
public:
    CRV_FormManager() = default;
    ~CRV_FormManager();
    CRV_FormManager(const CRV_FormManager&) = delete;
    CRV_FormManager& operator=(const CRV_FormManager&) = delete;

    void Init(CRV_FrameHost* mainFrame);
    // A fresh cache of one slot per form name, an empty stack and the form camera.
    void Setup();
    // Drops the stack and every cached form.
    void Destroy();

    // Shows the form (read and bound on its first show), on top of the stack; fadeIn starts it at
    // alpha 0. A modal form takes the pointer from every form below it (their controls leave).
    // Null for none and for an ID that is not a form's.
    CRV_Form* ShowForm(ResourceID id, bool modal, bool fadeIn);
    void CloseTopForm();
    // Takes every occurrence of the form off the stack.
    void CloseFormByID(ResourceID id);
    void CloseForm(CRV_Form* form);
    void CloseAllForms();
    // The top form when it has the ID, else the first stacked from the bottom; null when none.
    CRV_Form* FindForm(ResourceID id) const;
    // That form fades out over 500 ms and is then closed by Update.
    void FadeOutForm(ResourceID id);

    // A modal top form alone; else the stacked forms from the top down to the first modal one
    // (while the left button is held, only the topmost form under the pointer). A show or close
    // during the pass ends it.
    void Update(float dt);
    void Render();

    CRV_Form* GetTopForm() const { return m_pTopForm; }
    int GetDepth() const { return int(m_Stack.size()); }
    CRV_Form* GetStacked(int i) const { return m_Stack.at(size_t(i)); }
    const plat::Mat4& GetView() const { return m_mFormView; }
    const plat::Mat4& GetProjection() const { return m_mFormProjection; }

    // The camera: eye 150 units before the origin, 45 degrees wide, 4:3.
    static constexpr float kEyeDistance = 150.0f;
    static constexpr float kNear = 1.0f;
    static constexpr float kFar = 500000.0f;

private:
    int32_t CacheIndex(ResourceID id) const;
    std::unique_ptr<CRV_Form> CreateForm(ResourceID id);
    void Push(CRV_Form* form);
    // Removes stack entry i with its deactivate command (the top is left alone).
    void RemoveAt(size_t i);
    static void Activate(CRV_Form* form);
    static void Deactivate(CRV_Form* form);

    CRV_FrameHost* m_pMainFrame = nullptr; // not owned
    std::vector<std::unique_ptr<CRV_Form>> m_ppFormCache;
    std::vector<CRV_Form*> m_Stack; // bottom first
    CRV_Form* m_pTopForm = nullptr;
    uint64_t m_nGeneration = 0; // bumped by every show and close
    plat::Mat4 m_mFormProjection, m_mFormView;
};
