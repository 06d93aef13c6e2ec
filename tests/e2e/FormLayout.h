#pragma once
// Where the demo's forms put their buttons, read from the content description the demo pack is
// built from, so that the player's clicks follow the forms wherever their makers move a button.
#include <array>
#include <map>
#include <optional>
#include <string>

#include "platform/base/Json.h"

namespace e2e {

struct Point {
    int x, y;
};

class FormLayout {
public:
    // Reads the description and its parts; `error` names what could not be read.
    bool Load(const std::string& descriptionPath, std::string& error);
    bool HasForm(const std::string& form) const { return m_forms.count(form) != 0; }
    // The middle of the clickable part of the first control of `form` whose click runs
    // `command`, in the 800 x 600 picture; nullopt when the form has none.
    std::optional<Point> Button(const std::string& form, const std::string& command) const;
    // That control's clickable rectangle in the picture: x, y, width, height.
    std::optional<std::array<int, 4>> ButtonRect(const std::string& form,
                                                 const std::string& command) const;
    // The form's rectangle in the picture: x, y, width, height.
    std::optional<std::array<int, 4>> Bounds(const std::string& form) const;

private:
    std::map<std::string, plat::JsonValue> m_forms;
};

} // namespace e2e
