#pragma once
// Form controls: the base of every element of a form (a sprite read from the form file, bound to
// the game's command handlers and named variables, tracking the mouse over its hit rectangle,
// running its enter, leave, press and click commands with their state sounds, fading its alpha),
// and its two thin kinds, the button and the check box, which only choose their frame.
//
// Every control's record starts with the 144-byte control record (block words 0-35) and extends
// it; in loose-file mode each record's IDs are read again by name from the form's side file.
#include <cstdint>
#include <span>

#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/scene/RV_DataObject.h"

class CRV_FontServer;
class CRV_InputState;
class CRV_ResourceServers;
class CRV_SoundStateTable;
class CRV_VariableTable;

// The type code before each child record of a form file, also the record's type word.
enum ControlType : uint32_t {
    CT_BUTTON = 1,
    CT_PICTURE = 2,
    CT_FORM = 3,
    CT_TEXT_LABEL = 5,
    CT_NUMBER_LABEL = 9,
    CT_CHECK_BOX = 18,
    CT_SLIDER = 19,
    CT_EDIT_BOX = 20,
    CT_MESSAGE_LABEL = 22,
    CT_FONT_LABEL = 23,
    CT_ANIMATED_PICTURE = 24,
    CT_STRING_LABEL = 94,
    CT_LIST_BOX = 95,
};

enum RV_MouseState : int32_t { MS_HOVER = 1, MS_OUTSIDE = 2, MS_PRESSED = 3 };
enum RV_FadeMode : int32_t { FADE_NONE = 0, FADE_IN = 1, FADE_OUT = 2 };

// Where a record is written: the binary stream with the side file, or memory (the content
// builder). Names are written in the order the reader reads them.
class CRV_RecordSink {
public:
    virtual ~CRV_RecordSink() = default;
    virtual void Write32(uint32_t value) = 0;
    // As many bytes as the record's size word says.
    virtual void WriteBlock(const void* record, size_t capacity) = 0;
    virtual void WriteName(ResourceID id) = 0;
};

class CRV_Control : public CRV_Sprite {
public:
    // Words of the control record after the sprite's.
    enum : int {
        W_FLAGS = 17,
        W_ENTER_COMMAND = 18,
        W_LEAVE_COMMAND = 19,
        W_PRESS_COMMAND = 20,
        W_CLICK_COMMAND = 21,
        W_SOUND_OBJECT = 22,
        W_ENTER_SOUND = 23,
        W_LEAVE_SOUND = 24,
        W_PRESS_SOUND = 25,
        W_CLICK_SOUND = 26,
        W_ENABLED_VAR = 27,
        W_VISIBLE_VAR = 28,
        W_FORM_MESSAGE = 29,
        W_HIT_RECT = 30, // x, y, width, height
        W_RESERVED = 34,
        W_EXTENSION = 36, // the first word of a kind's own fields
    };
    static constexpr size_t kRecordSize = 144;
    // Alpha units per millisecond of a fade: 255 in 500 ms.
    static constexpr float kFadeStep = 0.51f;
    // Two clicks closer than this are a double click.
    static constexpr float kDoubleClickMs = 450.0f;

    CRV_Control(CRV_DataObject* parent, CRV_InputState* input, CRV_SoundStateTable* sounds);
    ~CRV_Control() override;

    virtual ControlType GetControlType() const { return CT_PICTURE; }

    // The record as one block of exactly the kind's size (any other stored size is a fatal error
    // naming the form resource and the control type), then in loose mode the texture's and the
    // twelve IDs' names, then the kind's own names.
    void Read(CRV_ResourceServers* servers) override;
    // The record and its names through the binary stream and the open side file.
    void Write(CRV_ResourceServers* servers) override;
    // The record (size word set) and its names, in the reader's order.
    virtual void WriteRecord(CRV_RecordSink& sink);

    bool Update(float dt) override;
    // As a sprite, unless the visible byte is bound and 0.
    void Draw() override;

    // Takes the handlers of the four commands and the enabled and visible bytes.
    virtual void Bind(CRV_CommandServer* server);
    // The pointer is taken from the control (a modal form opened above its form): one under the
    // pointer or pressed leaves as when the pointer goes (its capture let go, its leave command
    // and sound) and shows its unlit look at once, as it is not updated while the modal form
    // stays. A disabled control keeps its state, as it does under the pointer.
    virtual void LosePointer();
    // 1 fades in from alpha 0; any other mode fades out from the record's alpha.
    virtual void StartFade(int32_t mode);

    ResourceID& CommandID(int word) { return reinterpret_cast<ResourceID&>(BlockRef(word)); }
    CRV_CommandHandler& GetEnterHandler() { return m_pfnEnter; }
    CRV_CommandHandler& GetLeaveHandler() { return m_pfnLeave; }
    CRV_CommandHandler& GetPressHandler() { return m_pfnPress; }
    CRV_CommandHandler& GetClickHandler() { return m_pfnClick; }

    bool IsDisabled() const { return m_pEnabledVar && !*m_pEnabledVar; }
    bool IsHidden() const { return m_pVisibleVar && !*m_pVisibleVar; }
    CRV_InputState* GetInputState() const { return m_pInputState; }

    const uint8_t* m_pEnabledVar = nullptr;
    const uint8_t* m_pVisibleVar = nullptr;
    int32_t m_nFadeMode = FADE_NONE;
    float m_fAlpha = 255.0f;
    uint8_t m_nTargetAlpha = 255;
    uint32_t m_nRecordColour = 0xFFFFFFFFu;
    bool m_bDoubleClick = false;
    bool m_bClickTimerOn = false;
    float m_fClickTimer = 0;
    int32_t m_nMouseState = MS_OUTSIDE;

protected:
    // A fade out that reached alpha 0; the form raises its closing flag.
    virtual void OnFadeOutDone() {}
    // The frame for the mouse state (and the bound bytes), for the kinds whose look follows it.
    virtual void ShowMouseState() {}
    // The block words of the kind's own named fields, in record order: read in loose mode and
    // written from the same list.
    virtual std::span<const int> NameWords() const { return {}; }

    // In loose mode, the next side-file name into the block word.
    static void ReadName(CRV_ResourceServers* servers, CRV_Control* control, int word);
    // The frame's variable table; null before Bind or without one.
    CRV_VariableTable* Variables() const;
    // Calls a bound handler; true when none is bound.
    bool Call(CRV_CommandHandler& handler);
    void PlaySound(int word);
    void SetCapture(bool on);

    CRV_SoundStateTable* m_pSoundStateTable; // not owned; null plays nothing
    CRV_CommandServer* m_pCommandServer = nullptr;
    CRV_InputState* m_pInputState; // not owned
    CRV_ResourceServers* m_pResourceServers = nullptr;
    CRV_CommandHandler m_pfnEnter, m_pfnLeave, m_pfnPress, m_pfnClick;

private:
    void StepFade(float dt);
};

class CRV_Button : public CRV_Control {
public:
    enum Frame : int32_t { FRAME_NORMAL = 0, FRAME_PRESSED = 1, FRAME_HOVER = 2, FRAME_DISABLED = 3 };
    CRV_Button(CRV_DataObject* parent, CRV_InputState* input, CRV_SoundStateTable* sounds);
    ControlType GetControlType() const override { return CT_BUTTON; }
    bool Update(float dt) override;
    void Bind(CRV_CommandServer* server) override;

protected:
    void ShowMouseState() override;
};

class CRV_CheckBox : public CRV_Control {
public:
    enum : int { W_VALUE_VAR = 36 };
    static constexpr size_t kRecordSize = 148;
    CRV_CheckBox(CRV_DataObject* parent, CRV_InputState* input, CRV_SoundStateTable* sounds);
    ControlType GetControlType() const override { return CT_CHECK_BOX; }
    bool Update(float dt) override;
    void Bind(CRV_CommandServer* server) override;

    uint8_t* m_pCheckVar = nullptr;

protected:
    void ShowMouseState() override;
    std::span<const int> NameWords() const override;
};

// Whole pixels toward zero, clamped far inside int32 (a damaged position cannot overflow).
int32_t TruncatePixel(float v);
