#pragma once
// The display-only controls of a form: labels that draw a bound string, a text-server message,
// the published form message or a bound number with a bitmap font, and a picture that cycles the
// frames of its sprite sheet. They keep the control's mouse handling, commands and fade.
#include <cstdint>
#include <string>

#include "Kernel/forms/RV_Control.h"

class CRV_Font;
class CRV_FontServer;

// The form message slot: every form publishes its message ID into it when it is updated (only
// while it holds none: it is never set back); message labels show it.
extern int32_t g_nFormMessageID;
extern bool g_bFormMessageRaised;

enum RV_Align : int32_t { ALIGN_NEAR = 0, ALIGN_CENTRE = 1, ALIGN_FAR = 2 };

// The colour string and number labels draw in while disabled (opaque yellow).
constexpr uint32_t kDisabledLabelColour = 0xFFFFFF00u;

class CRV_StringLabel : public CRV_Control {
public:
    enum : int { W_FONT = 36, W_STRING_VAR = 37, W_HALIGN = 38, W_VALIGN = 39 };
    static constexpr size_t kRecordSize = 160;
    CRV_StringLabel(CRV_DataObject* parent, CRV_InputState* input, CRV_FontServer* fonts);
    ControlType GetControlType() const override { return CT_STRING_LABEL; }
    void Bind(CRV_CommandServer* server) override;
    void Draw() override;
    void ResolveFont();

    // The text drawn; game code may also point it at texts of its own.
    const char* m_pStringVar = nullptr;
    CRV_Font* m_pFont = nullptr;

protected:
    std::span<const int> NameWords() const override;
    CRV_FontServer* m_pFontServer;
};

class CRV_TextLabel : public CRV_Control {
public:
    enum : int {
        W_MESSAGE = 36,
        W_FONT = 37,
        W_DISABLED_COLOUR = 38,
        W_BYTES = 39, // reserved uint16, reserved uint8 (1 in new records), background flag
        W_HALIGN = 40,
        W_VALIGN = 41,
    };
    static constexpr size_t kRecordSize = 168;
    static constexpr size_t kBackgroundByte = 159;
    CRV_TextLabel(CRV_DataObject* parent, CRV_InputState* input, CRV_SoundStateTable* sounds,
                  CRV_FontServer* fonts);
    ControlType GetControlType() const override { return CT_TEXT_LABEL; }
    void Bind(CRV_CommandServer* server) override;
    // A disabled label skips its whole update: no fade step, no mouse.
    bool Update(float dt) override;
    void Draw() override;
    void ResolveTexture(CRV_SceneGraphics* graphics) override;
    void ResolveText();
    void ResolveFont();
    bool HasBackground() const;

    CRV_Font* m_pFont = nullptr;
    const char* m_szText = nullptr; // owned by the text server

protected:
    std::span<const int> NameWords() const override;
    CRV_FontServer* m_pFontServer;
};

class CRV_MessageLabel : public CRV_TextLabel {
public:
    CRV_MessageLabel(CRV_DataObject* parent, CRV_InputState* input, CRV_FontServer* fonts);
    ControlType GetControlType() const override { return CT_MESSAGE_LABEL; }
    // Takes the published form message when one was raised.
    bool Update(float dt) override;
};

class CRV_FontLabel : public CRV_TextLabel {
public:
    enum : int { W_INDEX_VAR = 42 };
    static constexpr size_t kRecordSize = 172;
    CRV_FontLabel(CRV_DataObject* parent, CRV_InputState* input, CRV_FontServer* fonts);
    ControlType GetControlType() const override { return CT_FONT_LABEL; }
    void Bind(CRV_CommandServer* server) override;
    // Never fades, never handles the mouse.
    bool Update(float) override { return true; }

    uint8_t* m_pIndexVar = nullptr;
};

class CRV_NumberLabel : public CRV_Control {
public:
    enum : int { W_FONT = 36, W_VALUE_VAR = 37, W_BYTES = 38 };
    static constexpr size_t kRecordSize = 156;
    static constexpr size_t kMaxText = 255;
    CRV_NumberLabel(CRV_DataObject* parent, CRV_InputState* input, CRV_FontServer* fonts);
    ControlType GetControlType() const override { return CT_NUMBER_LABEL; }
    void Bind(CRV_CommandServer* server) override;
    void Draw() override;
    void ResolveFont();

    uint8_t& GetDigitCount() { return Byte(0); }
    uint8_t& GetZeroPad() { return Byte(1); }
    uint8_t& GetRightAlign() { return Byte(2); }
    // The value as drawn: decimal, zero padded after the sign to the digit count when asked.
    static std::string FormatNumber(int32_t value, uint8_t digits, bool zeroPad);

    int32_t* m_pIntVar = nullptr;
    CRV_Font* m_pFont = nullptr;

protected:
    std::span<const int> NameWords() const override;
    uint8_t& Byte(int i) { return static_cast<uint8_t*>(GetBlockBytes())[W_BYTES * 4 + i]; }
    CRV_FontServer* m_pFontServer;
};

class CRV_AnimatedPicture : public CRV_Control {
public:
    enum : int { W_SPEED = 36, W_COLUMNS = 37, W_ROWS = 38, W_BYTES = 39 };
    static constexpr size_t kRecordSize = 160;
    CRV_AnimatedPicture(CRV_DataObject* parent, CRV_InputState* input);
    ControlType GetControlType() const override { return CT_ANIMATED_PICTURE; }
    bool Update(float dt) override;
    // Frames cut as a grid of columns x rows from the texture's first frame (a count of columns
    // or rows below 1 counts as 1).
    void BuildFrames(CRV_SceneGraphics* graphics) override;

    float m_fFramePos = 0;
};
