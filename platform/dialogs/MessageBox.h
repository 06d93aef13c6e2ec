#pragma once
// Message boxes. Texts are Windows-1251, as the engine keeps them. Without a display nothing is
// shown: the text goes to the standard error stream and a question is answered No.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Service.h"

namespace plat {

enum class MessageIcon { None, Error, Warning, Information };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // One OK, answered by a click, Enter or Escape.
    virtual void MessageBox(std::string_view caption, std::string_view text, MessageIcon icon) = 0;
    // Yes and No; Return answers Yes, Escape answers No. True for Yes.
    virtual bool AskYesNo(std::string_view caption, std::string_view text, MessageIcon icon) = 0;
};

// SDL message boxes; GTK3 ones where SDL cannot draw its own (no core fonts on the display).
class SdlDialogs final : public Dialogs {
public:
    void MessageBox(std::string_view caption, std::string_view text, MessageIcon icon) override;
    bool AskYesNo(std::string_view caption, std::string_view text, MessageIcon icon) override;
};

// Records what would have been shown and gives a fixed answer, for tests.
class RecordingDialogs final : public Dialogs {
public:
    struct Call {
        bool question;
        std::string caption;
        std::string text;
        MessageIcon icon;
    };
    void MessageBox(std::string_view caption, std::string_view text, MessageIcon icon) override {
        m_calls.push_back({false, std::string(caption), std::string(text), icon});
    }
    bool AskYesNo(std::string_view caption, std::string_view text, MessageIcon icon) override {
        m_calls.push_back({true, std::string(caption), std::string(text), icon});
        return m_bAnswer;
    }
    std::vector<Call> m_calls;
    bool m_bAnswer = false;
};

// Drops the key presses, clicks and wheel turns waiting for the game's window; the pointer's
// moves and window events stay. Called after a box was shown: the game did not run while the
// box was up, and what the player gave meanwhile was meant for the box, not for the controls
// under it. Nothing happens before SDL's events are set up.
void DropInputGivenMeanwhile();

// True when a display is there to show dialogs on ($DISPLAY or $WAYLAND_DISPLAY set), and
// $VELMORIN_NO_DIALOGS is not set (automated runs under a virtual display).
bool CanShowDialogs();

// The process-wide dialogs: SdlDialogs unless a test installed others (ScopedService<Dialogs>).
template <> Dialogs& Service<Dialogs>::Default();
inline Dialogs& GetDialogs() {
    return Service<Dialogs>::Get();
}

} // namespace plat
