/*
 * Keeps the interface's forms on a stack and decides which of them run, take input and are drawn.
 * A show finds the form's cache slot, reads the form on first use, runs the old top's leave
 * command and then the new one's enter command; a close reverses this. The stack holds plain
 * pointers into the cache, so it must be emptied before the cache is. Commands may show or close
 * forms themselves, so both bump a generation that the update pass checks. Init has to precede
 * Setup, which sizes the cache from the frame's name server.
 */
#include "Kernel/forms/RV_FormManager.h"

#include <cmath>
#include <numbers>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/draw/RV_Device.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceLoad.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_FrameHost.h"

namespace {

const RV_ResourceKind kFormKind{
    .nType = NT_FORM,
    .szWrongID = "WARNING: form manager: not a form ID ",
    .bLogID = true,
    .szOpenError = "Ошибка открытия файла для чтения %s",
    .szNoName = "",
    .szEmptyID = "FormID",
};

} // namespace

CRV_FormManager::~CRV_FormManager() {
    Destroy();
}

void CRV_FormManager::Init(CRV_FrameHost* mainFrame) {
    m_pMainFrame = mainFrame;
}

// The stack is emptied before the cache it points into. No leave commands run here, unlike in
// CloseAllForms, and without a name server the cache gets no slots.
void CRV_FormManager::Setup() {
    m_Stack.clear();
    m_pTopForm = nullptr;
    m_ppFormCache.clear();
    CRV_NameServer* names = m_pMainFrame ? m_pMainFrame->GetNameServer() : nullptr;
    const int32_t count = names ? names->CountByType(NT_FORM) : 0;
    m_ppFormCache.resize(size_t(count > 0 ? count : 0));
    m_mFormView = plat::MatLookAtRH({0, 0, kEyeDistance}, {0, 0, 0}, {0, 1, 0});
    // The width is taken at distance 1, which equals kNear: 2 * tan(22.5 degrees) is about 0.828,
    // and three quarters of that, 0.621, is the height. Another kNear would need both scaled by it
    // to keep the 45 degrees.
    const float w = 2.0f * std::tan(std::numbers::pi_v<float> / 8.0f);
    m_mFormProjection = plat::MatPerspectiveRH(w, 0.75f * w, kNear, kFar);
}

// Leave commands run while the forms still exist; the second clear drops whatever those commands
// put back on the stack before the cache frees the forms.
void CRV_FormManager::Destroy() {
    CloseAllForms();
    m_Stack.clear();
    m_ppFormCache.clear();
    CRV_Form::ReleaseSharedQuad();
}

int32_t CRV_FormManager::CacheIndex(ResourceID id) const {
    CRV_NameServer* names = m_pMainFrame ? m_pMainFrame->GetNameServer() : nullptr;
    if (id == RV_NONE_ID || !names)
        return -1;
    return RV_ResourceSlot(*names, id, kFormKind, m_ppFormCache.size());
}

// Uses the frame unchecked: ShowForm gets here only with a valid slot, and CacheIndex gives none
// without a frame.
std::unique_ptr<CRV_Form> CRV_FormManager::CreateForm(ResourceID id) {
    return RV_ReadForm(id, kFormKind, *m_pMainFrame->GetResourceServers(),
                       m_pMainFrame->GetInputState(), m_pMainFrame,
                       m_pMainFrame->GetCommandServer());
}

void CRV_FormManager::Activate(CRV_Form* form) {
    CRV_CommandHandler h = form->GetEnterHandler();
    if (h)
        h(form);
}

void CRV_FormManager::Deactivate(CRV_Form* form) {
    CRV_CommandHandler h = form->GetLeaveHandler();
    if (h)
        h(form);
}

CRV_Form* CRV_FormManager::ShowForm(ResourceID id, bool modal, bool fadeIn) {
    const int32_t slot = CacheIndex(id);
    if (slot < 0)
        return nullptr;
    std::unique_ptr<CRV_Form>& cached = m_ppFormCache[size_t(slot)];
    // A read that throws leaves the slot null, so the next show tries again.
    if (!cached) {
        cached = CreateForm(id);
    } else if (CRV_SceneGraphics* graphics = m_pMainFrame->GetSceneGraphics()) {
        // Textures may have been let go of by a device reset since the last show.
        cached->ResolveTexture(graphics);
    }
    CRV_Form* form = cached.get();
    form->m_bModal = modal;
    form->m_bFormActive = true;
    form->m_bFormVisible = true;
    // A form that faded out (and closed) comes back whole.
    const bool fadedOut = form->m_bClosing || (form->m_nFadeMode != FADE_NONE &&
                                               form->m_nFadeMode != FADE_IN);
    // Cleared only after fadedOut has read it; left set, the next Update would close the form just
    // shown.
    form->m_bClosing = false;
    if (fadeIn)
        form->StartFade(FADE_IN);
    else if (fadedOut)
        form->RestoreAlpha();
    ++m_nGeneration;
    if (modal) {
        // What lies behind a modal form no longer has the pointer: a button lit under it goes
        // back to its unlit look now, not when the modal form closes.
        const std::vector<CRV_Form*> below = m_Stack;
        for (CRV_Form* f : below)
            if (f != form)
                f->LosePointer();
    }
    // The old top leaves before the new one enters. Showing the form that is already on top runs
    // its leave and then its enter command, and stacks it a second time.
    if (m_pTopForm)
        Deactivate(m_pTopForm);
    m_pTopForm = form;
    Activate(form);
    m_Stack.push_back(form);
    return form;
}

// The form is off the stack before its leave command runs, and the new top is read afterwards, so
// a form shown by that command is taken into account. The closed form stays in the cache for its
// next show.
void CRV_FormManager::CloseTopForm() {
    if (m_Stack.empty())
        return;
    ++m_nGeneration;
    CRV_Form* old = m_Stack.back();
    m_Stack.pop_back();
    Deactivate(old);
    m_pTopForm = m_Stack.empty() ? nullptr : m_Stack.back();
    if (m_pTopForm)
        Activate(m_pTopForm);
}

void CRV_FormManager::RemoveAt(size_t i) {
    ++m_nGeneration;
    CRV_Form* form = m_Stack[i];
    m_Stack.erase(m_Stack.begin() + std::ptrdiff_t(i));
    Deactivate(form);
}

// The top is closed through CloseTopForm so that the form beneath is entered. With A, B, A
// stacked, closing A pops the last A, enters B, then removes the first A: A's leave command runs
// twice and B stays on top.
void CRV_FormManager::CloseForm(CRV_Form* form) {
    if (!form)
        return;
    if (m_pTopForm == form && !m_Stack.empty() && m_Stack.back() == form)
        CloseTopForm();
    for (size_t i = 0; i < m_Stack.size();) {
        if (m_Stack[i] == form)
            RemoveAt(i); // a handler may change the stack: look again from the bottom
        else
            ++i;
    }
    // The top is always the last stacked form.
    m_pTopForm = m_Stack.empty() ? nullptr : m_Stack.back();
}

void CRV_FormManager::CloseFormByID(ResourceID id) {
    for (CRV_Form* f : m_Stack)
        if (f->GetFormID() == id) {
            CloseForm(f);
            return;
        }
}

// The count is fixed at the starting depth, so a leave command that shows another form cannot keep
// the loop going for ever.
void CRV_FormManager::CloseAllForms() {
    for (size_t n = m_Stack.size(); n > 0 && !m_Stack.empty(); --n)
        CloseTopForm();
}

CRV_Form* CRV_FormManager::FindForm(ResourceID id) const {
    if (m_Stack.empty())
        return nullptr;
    if (m_pTopForm && m_pTopForm->GetFormID() == id)
        return m_pTopForm;
    for (CRV_Form* f : m_Stack)
        if (f->GetFormID() == id)
            return f;
    return nullptr;
}

void CRV_FormManager::FadeOutForm(ResourceID id) {
    if (CRV_Form* f = FindForm(id))
        f->StartFade(FADE_OUT);
}

void CRV_FormManager::Update(float dt) {
    if (!m_pTopForm)
        return;
    if (m_pTopForm->m_bModal) {
        if (m_pTopForm->m_bClosing)
            CloseForm(m_pTopForm);
        else
            m_pTopForm->Update(dt);
        return;
    }
    CRV_InputState* input = m_pMainFrame ? m_pMainFrame->GetInputState() : nullptr;
    const bool down = input && input->GetButton(0) != 0;
    int32_t px = 0, py = 0;
    if (input)
        input->GetPointer(px, py);
    const uint64_t generation = m_nGeneration;
    for (size_t i = m_Stack.size(); i-- > 0;) {
        if (generation != m_nGeneration || i >= m_Stack.size())
            break; // the stack changed under the pass: the rest waits for the next frame
        CRV_Form* f = m_Stack[i];
        // A modal form under non-modal ones still keeps the forms below it from the input.
        const bool shields = f->m_bModal;
        if (down) {
            const plat::Vec3 at = f->GetAbsolutePosition();
            const int64_t left = TruncatePixel(at.x), top = TruncatePixel(at.y);
            const int64_t right = left + *f->GetWidth(), bottom = top + *f->GetHeight();
            // The edges do not count: a form at x 100 and 200 wide is hit from 101 to 299.
            if (!(left < px && px < right && top < py && py < bottom)) {
                if (shields)
                    break;
                continue;
            }
        }
        if (f->m_bClosing) {
            CloseForm(f);
            break;
        }
        f->Update(dt);
        if (down || shields)
            break;
    }
}

void CRV_FormManager::Render() {
    plat::RenderDevice* d = g_pDevice;
    if (!d)
        return;
    // The form camera is in place only while the forms draw; the caller's is put back at the end.
    const plat::Mat4 view = d->GetTransform(plat::TransformType::View);
    const plat::Mat4 projection = d->GetTransform(plat::TransformType::Projection);
    d->SetTransform(plat::TransformType::View, m_mFormView);
    d->SetTransform(plat::TransformType::Projection, m_mFormProjection);
    // By index and against a copy: drawing runs no handlers, but stays safe if one ever does.
    const std::vector<CRV_Form*> stack = m_Stack;
    for (CRV_Form* f : stack)
        f->Draw();
    d->SetTransform(plat::TransformType::View, view);
    d->SetTransform(plat::TransformType::Projection, projection);
}
