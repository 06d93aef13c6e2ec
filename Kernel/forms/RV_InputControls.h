#pragma once
// The input controls of a form: a one-line text input bound to a string variable, a scrollable
// list of strings with a selected row and a double-click command, and a slider thumb bound to an
// integer between two bound limits. Editing and dragging are started by built-in commands.
#include <cstdint>

#include "Kernel/core/RV_PtrArray.h"
#include "Kernel/forms/RV_Control.h"

class CRV_Font;
class CRV_FontServer;

class CRV_EditBox : public CRV_Control {
public:
    enum : int {
        W_STRING_VAR = 36,
        W_FONT = 37,
        W_BYTES = 38, // three reserved bytes, then the background flag
        W_DISABLED_FONT = 39,
        W_ENTER_KEY = 40,
        W_ESCAPE_KEY = 41,
    };
    static constexpr size_t kRecordSize = 168;
    static constexpr size_t kBufferSize = 1024;
    static constexpr float kCaretBlinkMs = 250.0f;
    static constexpr char kCaret = '|';

    CRV_EditBox(CRV_DataObject* parent, CRV_InputState* input, CRV_SoundStateTable* sounds,
                CRV_FontServer* fonts);
    ControlType GetControlType() const override { return CT_EDIT_BOX; }
    void Bind(CRV_CommandServer* server) override;
    bool Update(float dt) override;
    void Draw() override;
    void ResolveTexture(CRV_SceneGraphics* graphics) override;
    void ResolveFonts();
    // Starts editing a copy of the bound string (false without one).
    bool StartEditing();

    CRV_CommandHandler& GetEnterKeyHandler() { return m_pfnEnterKey; }
    CRV_CommandHandler& GetEscapeKeyHandler() { return m_pfnEscapeKey; }

    char* m_pTextVar = nullptr;
    uint32_t m_nTextCapacity = 0; // bytes of the bound string, its terminator included
    char m_szEditText[kBufferSize] = {};
    CRV_Font* m_pFont = nullptr;
    CRV_Font* m_pDisabledFont = nullptr;
    bool m_bEditing = false;
    float m_fCaretTimer = 0;
    bool m_bCaretShown = false;

protected:
    std::span<const int> NameWords() const override;

private:
    bool HasBackground() const;
    size_t Length() const;
    void RemoveCaret();
    void AppendCaret();
    // Ends editing: caret gone, buffer cleared.
    void StopEditing();

    CRV_FontServer* m_pFontServer;
    CRV_CommandHandler m_pfnEnterKey, m_pfnEscapeKey;
};

class CRV_ListBox : public CRV_Control {
public:
    enum : int {
        W_LIST_VAR = 36,
        W_NORMAL_FONT = 37,
        W_SELECTED_FONT = 38,
        W_SCROLL_VAR = 39,
        W_START_VAR = 40,
        W_END_VAR = 41,
        W_DOUBLE_CLICK = 42,
    };
    static constexpr size_t kRecordSize = 172;
    // Pixels one wheel step scrolls.
    static constexpr int32_t kWheelStep = 4;
    static constexpr uint32_t kSelectedColour = 0xFFFFFFFFu;

    CRV_ListBox(CRV_DataObject* parent, CRV_InputState* input, CRV_SoundStateTable* sounds,
                CRV_FontServer* fonts);
    ControlType GetControlType() const override { return CT_LIST_BOX; }
    void Bind(CRV_CommandServer* server) override;
    bool Update(float dt) override;
    void Draw() override;
    void ResolveFonts();

    CRV_Font* m_pNormalFont = nullptr;
    CRV_Font* m_pSelectedFont = nullptr;
    int32_t* m_pScrollVar = nullptr;
    int32_t* m_pStartVar = nullptr;
    int32_t* m_pEndVar = nullptr;
    int32_t m_nSelected = -1;
    CRV_PtrArray<char*>* m_pListVar = nullptr;
    CRV_CommandHandler m_pfnDoubleClick;

protected:
    std::span<const int> NameWords() const override;

private:
    int32_t LineHeight() const;
    // The scroll offset kept within [0, end].
    int32_t Scroll() const;

    CRV_FontServer* m_pFontServer;
};

class CRV_Slider : public CRV_Control {
public:
    enum : int {
        W_VALUE_VAR = 36,
        W_VERTICAL = 37,
        W_MINIMUM = 38,
        W_MAXIMUM = 39,
        W_RESERVED2 = 40,
        W_HIGH_VAR = 42,
        W_LOW_VAR = 43,
    };
    static constexpr size_t kRecordSize = 176;

    CRV_Slider(CRV_DataObject* parent, CRV_InputState* input, CRV_SoundStateTable* sounds);
    ControlType GetControlType() const override { return CT_SLIDER; }
    // A value without both limits is a WARNING and stays unbound.
    void Bind(CRV_CommandServer* server) override;
    bool Update(float dt) override;
    // A drag under way ends where the knob stands.
    void LosePointer() override;
    bool IsVertical() const { return (GetBlockWord(W_VERTICAL) & 0xFF) != 0; }
    // Starts a drag at the pointer (false without a bound value).
    bool StartDragging();

    int32_t* m_pValueVar = nullptr;
    int32_t* m_pLowVar = nullptr;
    int32_t* m_pHighVar = nullptr;
    int32_t m_nDragStartX = 0, m_nDragStartY = 0;
    bool m_bDragging = false;

protected:
    void ShowMouseState() override;
    std::span<const int> NameWords() const override;
};
