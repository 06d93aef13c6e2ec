#pragma once
// GTK3 message boxes: the fallback when SDL's own box cannot be shown (an X display without the
// core fonts it draws with). Texts are UTF-8. Private to the dialogs backend.
#include <string>

#include "platform/dialogs/MessageBox.h"

namespace plat::gtkbox {

// False when GTK cannot open the display (nothing was shown).
bool Show(const std::string& caption, const std::string& text, MessageIcon icon);
// Shown: `yes` holds the answer (closing the box is No). False when nothing was shown.
bool Ask(const std::string& caption, const std::string& text, MessageIcon icon, bool& yes);

} // namespace plat::gtkbox
