/*
 * Three controls through which the player changes program variables: an edit box for a string, a
 * list box for picking and scrolling rows, and a slider for a number between two limits. Bind
 * looks the variables up by ID and keeps raw pointers to them; without these the controls have
 * little or nothing to do. The edit box works on a private copy until Enter, while the list box
 * and the slider write their scroll and value variables directly during Update. A false result
 * from CRV_Control's own Update is handed on to the caller.
 */
#include "Kernel/forms/RV_InputControls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kernel/core/RV_Log.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/scene/RV_VariableTable.h"

namespace {

constexpr int32_t kInputKeyEnter = 13;
constexpr int32_t kInputKeyEscape = 27;
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kFirstTyped = 32;
constexpr int32_t kLastTyped = 126;
constexpr uint8_t kWheelAxis = 3;
constexpr int32_t kSliderFrameDisabled = 3; // the slider's knob while its enabled byte is 0

CRV_Font* InputFontOf(CRV_FontServer* fonts, ResourceID id) {
    return fonts ? fonts->GetFont(id) : nullptr;
}

// Converting a double outside the int range is undefined in C++, so the value is clamped first:
// 3e9 gives 2147483647. NaN would pass through the clamp, hence its own test.
int32_t ClampToInt(double v) {
    if (std::isnan(v))
        return 0;
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

// ---- edit box ----

CRV_EditBox::CRV_EditBox(CRV_DataObject* parent, CRV_InputState* input,
                         CRV_SoundStateTable* sounds, CRV_FontServer* fonts)
    : CRV_Control(parent, input, sounds), m_pFontServer(fonts) {
    GrowBlock(kRecordSize, CT_EDIT_BOX);
    SetBlockInt(W_FRAME_COUNT, 0);
    for (int w : {int(W_STRING_VAR), int(W_FONT), int(W_DISABLED_FONT), int(W_ENTER_KEY),
                  int(W_ESCAPE_KEY)})
        SetBlockWord(w, RV_NONE_ID);
}

std::span<const int> CRV_EditBox::NameWords() const {
    static constexpr int kNames[] = {W_FONT, W_DISABLED_FONT, W_STRING_VAR, W_ENTER_KEY, W_ESCAPE_KEY};
    return kNames;
}

bool CRV_EditBox::HasBackground() const {
    return static_cast<const uint8_t*>(GetBlockBytes())[W_BYTES * 4 + 3] != 0;
}

// The string and its capacity belong together: the copies made in StartEditing and on Enter are
// limited by that capacity. Without a variable table the text is null and editing cannot start.
void CRV_EditBox::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    CRV_VariableTable* vars = Variables();
    m_pTextVar = vars ? vars->GetString(GetBlockWord(W_STRING_VAR), m_nTextCapacity, "edit box")
                      : nullptr;
    m_pfnEnterKey = server ? server->GetHandler(GetBlockWord(W_ENTER_KEY)) : CRV_CommandHandler();
    m_pfnEscapeKey =
        server ? server->GetHandler(GetBlockWord(W_ESCAPE_KEY)) : CRV_CommandHandler();
    ResolveFonts();
}

// Looked up at binding and again with every texture resolve, so the cached font pointers are
// refreshed along with the textures.
void CRV_EditBox::ResolveFonts() {
    m_pFont = InputFontOf(m_pFontServer, GetBlockWord(W_FONT));
    m_pDisabledFont = InputFontOf(m_pFontServer, GetBlockWord(W_DISABLED_FONT));
}

void CRV_EditBox::ResolveTexture(CRV_SceneGraphics* graphics) {
    CRV_Control::ResolveTexture(graphics);
    ResolveFonts();
}

// Editing works on a copy cut to the buffer, and the bound string stays as it was until Enter. The
// zero timer makes the first Update with a positive dt show the caret at once.
bool CRV_EditBox::StartEditing() {
    if (!m_pTextVar)
        return false;
    m_bEditing = true;
    m_bCaretShown = false;
    m_fCaretTimer = 0;
    const size_t n = strnlen(m_pTextVar, std::min<size_t>(m_nTextCapacity, kBufferSize - 1));
    std::memcpy(m_szEditText, m_pTextVar, n);
    m_szEditText[n] = 0;
    return true;
}

size_t CRV_EditBox::Length() const {
    return strnlen(m_szEditText, kBufferSize - 1);
}

void CRV_EditBox::RemoveCaret() {
    const size_t n = Length();
    if (n && m_szEditText[n - 1] == kCaret)
        m_szEditText[n - 1] = 0;
}

// Needs room for both the caret and the terminator, and does not add a second caret behind one
// already there.
void CRV_EditBox::AppendCaret() {
    const size_t n = Length();
    if ((n == 0 || m_szEditText[n - 1] != kCaret) && n + 1 < kBufferSize) {
        m_szEditText[n] = kCaret;
        m_szEditText[n + 1] = 0;
    }
}

void CRV_EditBox::StopEditing() {
    if (m_bCaretShown)
        RemoveCaret();
    m_bEditing = false;
    m_bCaretShown = false;
    m_fCaretTimer = 0;
    std::memset(m_szEditText, 0, sizeof m_szEditText);
}

bool CRV_EditBox::Update(float dt) {
    if (!CRV_Control::Update(dt))
        return false;
    if (!m_bEditing || !m_pTextVar || !m_pInputState)
        return true;
    CRV_InputState& input = *m_pInputState;

    // Counts down in milliseconds. Each time it drops below zero the caret is put into the buffer
    // or taken out of it, so the steps below have to allow for it as the last character.
    m_fCaretTimer -= dt;
    if (m_fCaretTimer < 0) {
        m_fCaretTimer = kCaretBlinkMs;
        if (m_bCaretShown) {
            RemoveCaret();
            m_bCaretShown = false;
        } else {
            AppendCaret();
            m_bCaretShown = true;
        }
    }

    if (input.GetKey(kInputKeyEnter)) {
        input.ConsumeKey(kInputKeyEnter);
        // The caret is taken off a copy, so refusing a blank entry leaves the edit buffer
        // untouched.
        std::string text(m_szEditText, Length());
        if (m_bCaretShown && !text.empty() && text.back() == kCaret)
            text.pop_back();
        const size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return false; // a blank name is refused; editing goes on
        // Leading spaces are dropped and trailing ones kept. With a capacity of 4, two spaces and
        // Annabel are stored as Ann. The variable is written before the command runs, so the
        // command can read the new text.
        StopEditing();
        // Never past the bound string: at most its capacity - 1 bytes and the terminator.
        const size_t n = std::min<size_t>(text.size() - first, m_nTextCapacity - 1);
        std::memcpy(m_pTextVar, text.data() + first, n);
        m_pTextVar[n] = 0;
        CRV_CommandHandler h = m_pfnEnterKey;
        return !h || h(this);
    }
    if (input.GetKey(kInputKeyEscape)) {
        StopEditing();
        input.ConsumeKey(kInputKeyEscape);
        CRV_CommandHandler h = m_pfnEscapeKey;
        return !h || h(this);
    }
    if (input.GetKey(kKeyBackspace)) {
        const size_t n = Length();
        const bool caretAtEnd = n && m_szEditText[n - 1] == kCaret;
        // The last letter is overwritten by the caret either way. Ann with the caret has length 4:
        // index 2 becomes the caret and index 3 the end. Ann with the caret blinked off has length
        // 3: index 2 becomes the caret. Both leave An and a caret; a lone caret stays.
        if (m_bCaretShown && caretAtEnd) {
            if (n >= 2) {
                m_szEditText[n - 2] = kCaret;
                m_szEditText[n - 1] = 0;
            }
        } else if (n) {
            m_szEditText[n - 1] = kCaret;
        } else {
            AppendCaret();
        }
        m_bCaretShown = true;
        m_fCaretTimer = kCaretBlinkMs;
        input.ConsumeKey(kKeyBackspace);
        return true;
    }
    if (m_pFont) {
        // The width is measured once per frame, including the caret if shown. When it reaches the
        // control's width, waiting keys are dropped; Enter, Escape and Backspace were handled
        // above and still work.
        if (m_pFont->GetTextWidth(m_szEditText, 0) < *GetWidth()) {
            // Typing stops where the bound string could no longer hold the text.
            const size_t limit = std::min<size_t>(kBufferSize - 2, m_nTextCapacity - 1);
            // The limit leaves the buffer room for the caret and the terminator. Several keys
            // waiting in one frame are taken in code order, and a key past the limit is consumed
            // without being added.
            for (int32_t k = kFirstTyped; k <= kLastTyped; ++k) {
                if (!input.GetKey(k))
                    continue;
                input.ConsumeKey(k);
                if (m_bCaretShown)
                    RemoveCaret();
                size_t n = Length();
                if (n < limit) {
                    m_szEditText[n++] = char(k);
                    m_szEditText[n] = 0;
                }
                AppendCaret();
                m_bCaretShown = true;
                m_fCaretTimer = kCaretBlinkMs;
            }
        } else {
            input.ClearKeys();
        }
    }
    return true;
}

// Without the normal font the box is drawn as a plain sprite, enabled or not. A disabled box that
// has the normal font draws no background, and shows its text only if the disabled font is there
// too.
void CRV_EditBox::Draw() {
    if (IsHidden())
        return;
    const bool enabled = !IsDisabled();
    CRV_Font* font = enabled ? m_pFont : m_pDisabledFont;
    if (!m_pFont) {
        CRV_Sprite::Draw();
        return;
    }
    if (enabled && HasBackground() && !m_FrameRects.empty())
        CRV_Sprite::Draw();
    if (!font)
        return;
    const char* text = nullptr;
    if (m_bEditing)
        text = m_szEditText[0] ? m_szEditText : nullptr;
    else
        text = m_pTextVar;
    if (!text)
        return;
    const plat::Vec3 at = GetAbsolutePosition();
    font->DrawText(at.x, at.y, *GetWidth(), *GetHeight(), text, 0, 1, 0, 0, GetColour());
}

// ---- list box ----

CRV_ListBox::CRV_ListBox(CRV_DataObject* parent, CRV_InputState* input,
                         CRV_SoundStateTable* sounds, CRV_FontServer* fonts)
    : CRV_Control(parent, input, sounds), m_pFontServer(fonts) {
    GrowBlock(kRecordSize, CT_LIST_BOX);
    SetBlockInt(W_FRAME_COUNT, 1);
    for (int w = W_LIST_VAR; w <= W_DOUBLE_CLICK; ++w)
        SetBlockWord(w, RV_NONE_ID);
}

std::span<const int> CRV_ListBox::NameWords() const {
    static constexpr int kNames[] = {W_LIST_VAR, W_SCROLL_VAR, W_START_VAR, W_END_VAR, W_DOUBLE_CLICK};
    return kNames;
}

void CRV_ListBox::ResolveFonts() {
    m_pNormalFont = InputFontOf(m_pFontServer, GetBlockWord(W_NORMAL_FONT));
    m_pSelectedFont = InputFontOf(m_pFontServer, GetBlockWord(W_SELECTED_FONT));
}

// Zero without the normal font; Update and Draw test for that before dividing by it.
int32_t CRV_ListBox::LineHeight() const {
    return m_pNormalFont ? int32_t(m_pNormalFont->m_nLineHeight) : 0;
}

// Clamps only what is read; the variable itself is left alone. A negative end counts as 0.
int32_t CRV_ListBox::Scroll() const {
    if (!m_pScrollVar)
        return 0;
    const int32_t end = m_pEndVar ? std::max(0, *m_pEndVar) : INT32_MAX;
    return std::clamp(*m_pScrollVar, 0, end);
}

void CRV_ListBox::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    if (CRV_VariableTable* vars = Variables()) {
        m_pListVar = vars->GetStringList(GetBlockWord(W_LIST_VAR), "list box");
        m_pScrollVar = vars->GetInt(GetBlockWord(W_SCROLL_VAR), "list box");
        m_pStartVar = vars->GetInt(GetBlockWord(W_START_VAR), "list box");
        m_pEndVar = vars->GetInt(GetBlockWord(W_END_VAR), "list box");
    }
    ResolveFonts();
    if (m_pStartVar && m_pEndVar) {
        *m_pStartVar = 0;
        // The end is the scroll that brings the last row to the bottom edge: 20 rows of 16 in a
        // height of 100 give 220, while 3 rows fit and give 0. It needs the fonts resolved just
        // above.
        if (m_pListVar && m_pNormalFont) {
            const int64_t end = int64_t(m_pListVar->GetCount()) * LineHeight() - *GetHeight();
            *m_pEndVar = int32_t(std::clamp<int64_t>(end, 0, INT32_MAX));
        }
    }
    const ResourceID dbl = GetBlockWord(W_DOUBLE_CLICK);
    m_pfnDoubleClick =
        server && dbl != RV_NONE_ID ? server->GetHandler(dbl) : CRV_CommandHandler();
}

bool CRV_ListBox::Update(float dt) {
    if (m_pInputState) {
        const int32_t lh = LineHeight();
        // The state still says pressed though the button is up, so the click has just ended; this
        // is tested before CRV_Control::Update runs below. With the pointer 50 below the top,
        // scroll 40 and lines of 16, 90 / 16 picks row 5. A row outside the list gives 0, an empty
        // list -1.
        if (m_nMouseState == MS_PRESSED && !m_pInputState->GetButton(0) && m_pListVar && lh > 0) {
            const int32_t count = m_pListVar->GetCount();
            int32_t px = 0, py = 0;
            m_pInputState->GetPointer(px, py);
            const int64_t row =
                (int64_t(py) - TruncatePixel(GetAbsolutePosition().y) + Scroll()) / lh;
            m_nSelected = count == 0 ? -1 : (row >= 0 && row < count ? int32_t(row) : 0);
        }
    }
    // Handled after the selection, so the command sees the row just picked. The flag is cleared
    // before the call, so one double click runs the command once.
    if (m_bDoubleClick) {
        m_bDoubleClick = false;
        m_bClickTimerOn = false;
        if (!Call(m_pfnDoubleClick))
            return false;
    }
    // A negative delta scrolls towards the end. The 64-bit sums keep a step near the int limits
    // from wrapping, and the wheel is zeroed afterwards so that the same turn is not used again.
    if (m_pInputState && m_nMouseState == MS_HOVER && m_pScrollVar) {
        const int32_t wheel = m_pInputState->GetDelta(kWheelAxis);
        if (wheel < 0) {
            const int32_t end = m_pEndVar ? *m_pEndVar : INT32_MAX;
            *m_pScrollVar = int32_t(std::min<int64_t>(int64_t(*m_pScrollVar) + kWheelStep, end));
        } else if (wheel > 0) {
            const int32_t start = m_pStartVar ? *m_pStartVar : INT32_MIN;
            *m_pScrollVar =
                int32_t(std::max<int64_t>(int64_t(*m_pScrollVar) - kWheelStep, start));
        }
        m_pInputState->SetWheel(0);
    }
    return CRV_Control::Update(dt);
}

void CRV_ListBox::Draw() {
    const int32_t lh = LineHeight();
    if (IsHidden() || !m_pListVar || !m_pNormalFont || lh <= 0)
        return;
    const int32_t count = m_pListVar->GetCount();
    // With scroll 40, lines of 16 and a height of 100, first is 2 and off is 8. Row 2 loses its
    // top 8 pixels, rows 3 to 7 are whole, and row 8 starts at 88 with its lowest 4 cut, so that
    // it ends at 100.
    const int32_t s = Scroll();
    const int32_t first = s / lh;
    const int32_t off = s % lh;
    const int32_t H = *GetHeight();
    if (first >= count)
        return;
    const plat::Vec3 at = GetAbsolutePosition();
    const int32_t W = *GetWidth();
    auto row = [&](int32_t i, float y, int32_t topTrim, int32_t bottomTrim) {
        const char* text = m_pListVar->GetAt(i);
        if (i == m_nSelected && m_pSelectedFont)
            m_pSelectedFont->DrawText(at.x, y, W, H, text, 0, 0, topTrim, bottomTrim,
                                      kSelectedColour);
        else
            m_pNormalFont->DrawText(at.x, y, W, H, text, 0, 0, topTrim, bottomTrim, GetColour());
    };
    row(first, at.y, off, 0);
    int32_t i = first + 1;
    for (; i < count && int64_t(i - first + 1) * lh - off <= H; ++i)
        row(i, at.y + float(int64_t(i - first) * lh - off), 0, 0);
    if (i < count) {
        const int64_t bottom = int64_t(i - first + 1) * lh - H - off;
        if (bottom < lh)
            row(i, at.y + float(int64_t(i - first) * lh - off), 0, int32_t(bottom));
    }
}

// ---- slider ----

CRV_Slider::CRV_Slider(CRV_DataObject* parent, CRV_InputState* input,
                       CRV_SoundStateTable* sounds)
    : CRV_Control(parent, input, sounds) {
    GrowBlock(kRecordSize, CT_SLIDER);
    SetBlockInt(W_FRAME_COUNT, 4);
    for (int w : {int(W_VALUE_VAR), int(W_HIGH_VAR), int(W_LOW_VAR)})
        SetBlockWord(w, RV_NONE_ID);
}

std::span<const int> CRV_Slider::NameWords() const {
    static constexpr int kNames[] = {W_VALUE_VAR, W_HIGH_VAR, W_LOW_VAR};
    return kNames;
}

// The pointers are cleared first, so binding again without a table leaves the slider unbound. A
// bound value has both limits, which Update relies on when it reads them unchecked.
void CRV_Slider::Bind(CRV_CommandServer* server) {
    CRV_Control::Bind(server);
    m_pValueVar = m_pLowVar = m_pHighVar = nullptr;
    CRV_VariableTable* vars = Variables();
    if (!vars)
        return;
    m_pValueVar = vars->GetInt(GetBlockWord(W_VALUE_VAR), "slider");
    m_pHighVar = vars->GetInt(GetBlockWord(W_HIGH_VAR), "slider");
    m_pLowVar = vars->GetInt(GetBlockWord(W_LOW_VAR), "slider");
    if (m_pValueVar && (!m_pHighVar || !m_pLowVar)) {
        RV_GetLog().Write("WARNING: slider: a value without both limits stays unbound\n");
        m_pValueVar = m_pLowVar = m_pHighVar = nullptr;
    }
}

bool CRV_Slider::StartDragging() {
    if (!m_pValueVar || !m_pInputState)
        return false;
    m_bDragging = true;
    m_pInputState->GetPointer(m_nDragStartX, m_nDragStartY);
    return true;
}

bool CRV_Slider::Update(float dt) {
    if (!m_pValueVar)
        return true; // an unbound slider does nothing and keeps its form going
    if (m_pEnabledVar) {
        if (!*m_pEnabledVar) {
            m_nFrame = kSliderFrameDisabled;
            return true;
        }
        SetVisible(true);
    }
    if (!CRV_Control::Update(dt))
        return false;
    const int axis = IsVertical() ? W_POSITION + 1 : W_POSITION;
    const double minimum = GetBlockInt(W_MINIMUM);
    const double maximum = GetBlockInt(W_MAXIMUM);
    // An empty track counts as 1 long, which keeps the division below from dividing by zero.
    const double span = maximum == minimum ? 1.0 : maximum - minimum;
    const double low = *m_pLowVar, high = *m_pHighVar;
    if (m_bDragging) {
        if (!m_pInputState || !m_pInputState->GetButton(0)) {
            m_bDragging = false;
            return true;
        }
        int32_t px = 0, py = 0;
        m_pInputState->GetPointer(px, py);
        const double moved = IsVertical() ? double(py) - m_nDragStartY : double(px) - m_nDragStartX;
        double pos = double(GetBlockFloat(axis)) + moved;
        // The minimum may be the larger number, which reverses the track; std::clamp needs its
        // bounds in order.
        pos = std::clamp(pos, std::min(minimum, maximum), std::max(minimum, maximum));
        // With a track from 100 to 300 and limits 0 and 10, a position of 150 gives 50 / 200 * 10
        // = 2.5, stored as 2. After the release the knob is placed from the value, at 140.
        SetBlockFloat(axis, float(pos));
        *m_pValueVar = ClampToInt(std::trunc((pos - minimum) / span * (high - low) + low));
        // Each frame measures from the last pointer place, so the part of a drag beyond the
        // track's end is forgotten and turning back moves the knob at once.
        m_nDragStartX = px;
        m_nDragStartY = py;
    } else {
        const double range = high == low ? 1.0 : high - low;
        SetBlockFloat(axis, float(minimum + (double(*m_pValueVar) - low) / range * span));
    }
    ShowMouseState();
    return true;
}

// Ends the drag as well; otherwise it would go on for as long as the button is held.
void CRV_Slider::LosePointer() {
    CRV_Control::LosePointer();
    m_bDragging = false;
}

// Disabled comes before the mouse state; otherwise frame 2 is hover, 1 pressed and 0 everything
// else.
void CRV_Slider::ShowMouseState() {
    if (IsDisabled())
        m_nFrame = kSliderFrameDisabled;
    else
        m_nFrame = m_nMouseState == MS_HOVER ? 2 : m_nMouseState == MS_PRESSED ? 1 : 0;
}
