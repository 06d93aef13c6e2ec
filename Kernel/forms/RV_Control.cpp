/*
 * Carries a form control from its stored record to a mouse-driven element on screen. Read fills
 * the block, Bind turns the IDs in it into handlers and pointers to variable bytes, and Update
 * then steps the fade and compares the pointer with the hit rectangle. m_nMouseState links one
 * update to the next: a change of it calls a command, and a true result plays the matching sound.
 * Bind must come after Read, since it looks up what the block holds at that moment. The button and
 * the check box reuse all this and pick m_nFrame from the same state.
 */
#include "Kernel/forms/RV_Control.h"

#include <algorithm>
#include <cmath>

#include "Kernel/core/RV_Exeption.h"
#include "Kernel/core/RV_Rounding.h"
#include "Kernel/core/RV_Log.h"
#include "Kernel/core/RV_TextFormat.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_FrameHost.h"
#include "Kernel/scene/RV_VariableTable.h"
#include "Kernel/sound/RV_SoundStateTable.h"
#include "platform/window/Cursor.h"

namespace {

// This value is exact as a float and fits int32, so a clamped position converts without overflow.
constexpr float kPixelLimit = 1.0e9f;
constexpr int kNamedWordsFirst = CRV_Control::W_ENTER_COMMAND;
constexpr int kNamedWordsLast = CRV_Control::W_FORM_MESSAGE;

// Writes through the binary stream and the open side file.
class StreamSink final : public CRV_RecordSink {
public:
    explicit StreamSink(CRV_ResourceServers* servers) : m_servers(servers) {}
    void Write32(uint32_t value) override { m_servers->GetBinaryServer()->Write32(value); }
    void WriteBlock(const void* record, size_t capacity) override {
        m_servers->GetBinaryServer()->WriteBlock(record, capacity);
    }
    // A closed or absent side file drops the name; the ID itself is still in the block already
    // written.
    void WriteName(ResourceID id) override {
        CRV_IDNameServer* side = m_servers->GetIDNameServer();
        if (side && side->IsOpen())
            side->WriteIDName(id);
    }

private:
    CRV_ResourceServers* m_servers;
};

// Loose resources keep their names in a side file; a missing one fails at the first name read.
bool LooseNames(CRV_ResourceServers* servers) {
    return servers->GetIDNameServer() && !servers->GetIOManager()->IsPackMode();
}

} // namespace

int32_t TruncatePixel(float v) {
    // std::clamp returns a NaN unchanged, and converting one to an integer is undefined, so it
    // becomes 0 first. Otherwise 12.9 gives 12, -12.9 gives -12 and 5e9 gives 1000000000.
    if (std::isnan(v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -kPixelLimit, kPixelLimit));
}

CRV_Control::CRV_Control(CRV_DataObject* parent, CRV_InputState* input,
                         CRV_SoundStateTable* sounds)
    : CRV_Sprite(parent), m_pSoundStateTable(sounds), m_pInputState(input) {
    GrowBlock(kRecordSize, CT_PICTURE);
    SetBlockInt(W_FRAME_COUNT, 2);
    for (int w = W_ENTER_COMMAND; w <= W_FORM_MESSAGE; ++w)
        SetBlockWord(w, RV_NONE_ID);
}

CRV_Control::~CRV_Control() = default;

void CRV_Control::ReadName(CRV_ResourceServers* servers, CRV_Control* control, int word) {
    if (!LooseNames(servers))
        return;
    ResourceID id = RV_NONE_ID;
    servers->GetIDNameServer()->ReadIDName(id);
    control->SetBlockWord(word, id);
}

void CRV_Control::Read(CRV_ResourceServers* servers) {
    m_pResourceServers = servers;
    CRV_BinaryServer* stream = servers->GetBinaryServer();
    const size_t capacity = GetBlockCapacity();
    int32_t size = 0;
    stream->Read32(size);
    // The stored size must equal the block's, because the loop below fills exactly that many
    // words. A check box expects 148, so a 144-byte record stops here before any block word is
    // changed.
    if (size < 0 || size_t(size) != capacity) {
        const CRV_NameServer* names = servers->GetIOManager()->GetNameServer();
        const char* form = names ? names->GetName(stream->GetCurrentID()) : nullptr;
        RV_THROW_FATAL(FormatString("Form %s: a control of type %u stores a record of %d bytes "
                                    "instead of %u\n",
                                    form ? form : "?", unsigned(GetControlType()), int(size),
                                    unsigned(capacity)),
                       nullptr, true, false);
    }
    // The type word is the kind's own, whatever the file says: the type code chose the class.
    int32_t storedType = 0;
    stream->Read32(storedType);
    // Words 0 and 1, size and type, are already consumed. A 144-byte record leaves words 2 to 35,
    // which is 34 reads.
    for (size_t w = 2; w < capacity / 4; ++w) {
        int32_t v = 0;
        stream->Read32(v);
        SetBlockInt(int(w), v);
    }
    // Kept apart from the block because StepFade overwrites the block's alpha; later fades start
    // from or end at this value.
    m_nTargetAlpha = GetAlpha();
    m_nRecordColour = GetColour();
    m_fAlpha = m_nTargetAlpha;
    ReadName(servers, this, W_TEXTURE_ID);
    // Names come in the order WriteRecord writes them: texture, the twelve shared words, then the
    // kind's own. A change to one order must be made in both, or later names land in the wrong
    // words.
    for (int w = kNamedWordsFirst; w <= kNamedWordsLast; ++w)
        ReadName(servers, this, w);
    for (int w : NameWords())
        ReadName(servers, this, w);
}

void CRV_Control::WriteRecord(CRV_RecordSink& sink) {
    SetBlockInt(W_SIZE, int32_t(GetBlockCapacity()));
    SetBlockInt(W_TYPE, int32_t(GetControlType()));
    sink.WriteBlock(GetBlockBytes(), GetBlockCapacity());
    sink.WriteName(GetBlockWord(W_TEXTURE_ID));
    for (int w = kNamedWordsFirst; w <= kNamedWordsLast; ++w)
        sink.WriteName(GetBlockWord(w));
    for (int w : NameWords())
        sink.WriteName(GetBlockWord(w));
}

void CRV_Control::Write(CRV_ResourceServers* servers) {
    StreamSink sink(servers);
    WriteRecord(sink);
}

CRV_VariableTable* CRV_Control::Variables() const {
    CRV_FrameHost* frame = m_pCommandServer ? m_pCommandServer->GetMainFrame() : nullptr;
    return frame ? frame->GetVariables() : nullptr;
}

void CRV_Control::Bind(CRV_CommandServer* server) {
    m_pCommandServer = server;
    // The array follows the order of words 18 to 21, so i = 2 puts the handler of word 20 into
    // m_pfnPress. A null server empties all four.
    CRV_CommandHandler* handlers[] = {&m_pfnEnter, &m_pfnLeave, &m_pfnPress, &m_pfnClick};
    for (int i = 0; i < 4; ++i)
        *handlers[i] = server ? server->GetHandler(GetBlockWord(W_ENTER_COMMAND + i))
                              : CRV_CommandHandler();
    CRV_VariableTable* vars = Variables();
    m_pEnabledVar = vars ? vars->GetFlag(GetBlockWord(W_ENABLED_VAR), "control") : nullptr;
    m_pVisibleVar = vars ? vars->GetFlag(GetBlockWord(W_VISIBLE_VAR), "control") : nullptr;
}

void CRV_Control::StartFade(int32_t mode) {
    if (mode == FADE_IN) {
        SetAlpha(0);
        m_fAlpha = 0;
    } else {
        // A fade out may begin in the middle of a fade in, so the alpha jumps to its full target
        // before falling.
        m_fAlpha = m_nTargetAlpha;
        SetAlpha(m_nTargetAlpha);
    }
    m_nFadeMode = mode;
}

void CRV_Control::StepFade(float dt) {
    if (m_nFadeMode == FADE_NONE)
        return;
    int32_t a = GetAlpha();
    // Time is in milliseconds: dt = 100 moves the alpha by 51, so 255 takes five such steps. The
    // running value stays in m_fAlpha, as rounding each step into the byte would lose small
    // fractions.
    const float step = dt * kFadeStep;
    if (m_nFadeMode == FADE_IN) {
        if (a < m_nTargetAlpha) {
            m_fAlpha = std::min(m_fAlpha + step, float(m_nTargetAlpha));
            a = RoundToInt(m_fAlpha);
            if (a == m_nTargetAlpha)
                m_nFadeMode = FADE_NONE;
        }
    } else if (a > 0) {
        m_fAlpha = std::max(m_fAlpha - step, 0.0f);
        a = RoundToInt(m_fAlpha);
        // The mode is cleared before the hook runs, so one fade calls it once.
        if (a == 0) {
            m_nFadeMode = FADE_NONE;
            OnFadeOutDone();
        }
    }
    SetAlpha(uint8_t(std::clamp(a, 0, 255)));
}

bool CRV_Control::Call(CRV_CommandHandler& handler) {
    if (!handler)
        return true;
    // A copy: the handler may rebind or replace what holds it.
    CRV_CommandHandler h = handler;
    return h(this);
}

void CRV_Control::PlaySound(int word) {
    if (m_pSoundStateTable)
        m_pSoundStateTable->PlayStateSounds(GetBlockWord(W_SOUND_OBJECT), GetBlockWord(word),
                                            nullptr, 1.0f, 0);
}

void CRV_Control::LosePointer() {
    if (IsDisabled() || (m_nMouseState != MS_HOVER && m_nMouseState != MS_PRESSED))
        return;
    if (m_nMouseState == MS_PRESSED)
        SetCapture(false);
    // The state changes before the leave command runs, so a second call from inside that command
    // finds nothing to do.
    m_nMouseState = MS_OUTSIDE;
    ShowMouseState();
    if (Call(m_pfnLeave))
        PlaySound(W_LEAVE_SOUND);
}

void CRV_Control::SetCapture(bool on) {
    CRV_FrameHost* frame = m_pCommandServer ? m_pCommandServer->GetMainFrame() : nullptr;
    if (!frame)
        return;
    if (on)
        frame->GetCursor().SetCapture();
    else
        frame->GetCursor().ReleaseCapture();
}

bool CRV_Control::Update(float dt) {
    // Done ahead of the disabled return, so a picture can change to frame 1 when its enabled byte
    // goes to 0.
    if (GetControlType() == CT_PICTURE && m_pEnabledVar)
        m_nFrame = *m_pEnabledVar ? 0 : 1;
    StepFade(dt);
    if (IsDisabled())
        return true;
    if (m_bClickTimerOn)
        m_fClickTimer += dt;
    if (!m_pInputState)
        return true;

    const plat::Vec3 at = GetAbsolutePosition();
    // 64-bit sums keep a large stored rectangle from overflowing. The right and bottom edges are
    // outside: left 100 with width 50 covers 100 to 149, and a width of 0 is never hit.
    const int64_t left = int64_t(TruncatePixel(at.x)) + GetBlockInt(W_HIT_RECT);
    const int64_t top = int64_t(TruncatePixel(at.y)) + GetBlockInt(W_HIT_RECT + 1);
    const int64_t right = left + GetBlockInt(W_HIT_RECT + 2);
    const int64_t bottom = top + GetBlockInt(W_HIT_RECT + 3);
    int32_t px = 0, py = 0;
    m_pInputState->GetPointer(px, py);
    const bool down = m_pInputState->GetButton(0) != 0;
    const bool inside = left <= px && px < right && top <= py && py < bottom;

    if (inside) {
        // A press starts only from hover. A button already held when the pointer arrives changes
        // nothing until it is released, and then the control is entered.
        if (m_nMouseState == MS_HOVER) {
            if (down) {
                SetCapture(true);
                m_nMouseState = MS_PRESSED;
                if (!Call(m_pfnPress))
                    return false;
                PlaySound(W_PRESS_SOUND);
            }
        } else if (!down) {
            SetCapture(false);
            if (m_nMouseState == MS_PRESSED) {
                // Hover before the command runs: a command that opens a modal form takes the
                // pointer away again, and that must stand.
                m_nMouseState = MS_HOVER;
                if (!Call(m_pfnClick)) {
                    // Only a state still at hover is put back; if the command led to LosePointer,
                    // the outside state it set is kept.
                    if (m_nMouseState == MS_HOVER)
                        m_nMouseState = MS_PRESSED; // a refused click leaves the press standing
                    return false;
                }
                PlaySound(W_CLICK_SOUND);
                // Compared before the timer restarts: clicks at 0, 300 and 600 ms make both the
                // second and the third a double click.
                m_bDoubleClick = m_bClickTimerOn && m_fClickTimer < kDoubleClickMs;
                m_fClickTimer = 0;
                m_bClickTimerOn = true;
            } else {
                m_nMouseState = MS_HOVER;
                if (!Call(m_pfnEnter))
                    return false;
                PlaySound(W_ENTER_SOUND);
            }
        }
    } else if (m_nMouseState == MS_HOVER || m_nMouseState == MS_PRESSED) {
        m_nMouseState = MS_OUTSIDE;
        if (!Call(m_pfnLeave))
            return false;
        PlaySound(W_LEAVE_SOUND);
    }
    return true;
}

void CRV_Control::Draw() {
    if (!IsHidden())
        CRV_Sprite::Draw();
}

CRV_Button::CRV_Button(CRV_DataObject* parent, CRV_InputState* input,
                       CRV_SoundStateTable* sounds)
    : CRV_Control(parent, input, sounds) {
    SetBlockInt(W_TYPE, CT_BUTTON);
    SetBlockInt(W_FRAME_COUNT, 4);
}

void CRV_Button::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    m_nFrame = IsDisabled() ? FRAME_DISABLED : FRAME_NORMAL;
}

bool CRV_Button::Update(float dt) {
    if (!CRV_Control::Update(dt))
        return false;
    ShowMouseState();
    return true;
}

void CRV_Button::ShowMouseState() {
    if (IsDisabled())
        m_nFrame = FRAME_DISABLED;
    else
        m_nFrame = m_nMouseState == MS_HOVER     ? FRAME_HOVER
                   : m_nMouseState == MS_PRESSED ? FRAME_PRESSED
                                                 : FRAME_NORMAL;
}

CRV_CheckBox::CRV_CheckBox(CRV_DataObject* parent, CRV_InputState* input,
                           CRV_SoundStateTable* sounds)
    : CRV_Control(parent, input, sounds) {
    GrowBlock(kRecordSize, CT_CHECK_BOX);
    SetBlockInt(W_FRAME_COUNT, 8);
    SetBlockWord(W_VALUE_VAR, RV_NONE_ID);
}

std::span<const int> CRV_CheckBox::NameWords() const {
    // Static storage, because the returned span only points at the array.
    static constexpr int kNames[] = {W_VALUE_VAR};
    return kNames;
}

void CRV_CheckBox::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    CRV_VariableTable* vars = Variables();
    m_pCheckVar = vars ? vars->GetByte(GetBlockWord(W_VALUE_VAR), "check box") : nullptr;
    m_nFrame = m_pCheckVar && *m_pCheckVar ? 1 : 0;
    if (IsDisabled())
        m_nFrame += 4;
}

bool CRV_CheckBox::Update(float dt) {
    if (!CRV_Control::Update(dt))
        return false;
    ShowMouseState();
    return true;
}

// The frame is a sum: 1 for checked, plus 2 for hover or 4 for disabled. Checked under the pointer
// is 3, checked and disabled is 5, and a pressed box looks the same as one the pointer is not on.
void CRV_CheckBox::ShowMouseState() {
    if (IsDisabled())
        m_nFrame = m_pCheckVar && *m_pCheckVar ? 5 : 4;
    else if (!m_pCheckVar)
        m_nFrame = 0;
    else
        m_nFrame = (*m_pCheckVar ? 1 : 0) + (m_nMouseState == MS_HOVER ? 2 : 0);
}
