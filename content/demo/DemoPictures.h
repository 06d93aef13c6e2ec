#pragma once
// The demo content's pictures, drawn by code. A description names a picture and gives its
// parameters:
//
//   { "name": "Logo.png", "image": { "draw": "logo", "title": "Velmorin" } }
//
// Every picture has defaults for all its parameters; the same parameters give the same pixels.
#include <string>
#include <vector>

#include "platform/base/Json.h"
#include "platform/render/Image.h"

namespace content {

// The parameters of a picture: the members of the description's "image" object.
class PictureParams {
public:
    PictureParams() = default;
    explicit PictureParams(const plat::JsonValue* members) : m_members(members) {}

    double Number(const std::string& key, double fallback) const;
    // A whole number in low..high; ContentError naming the parameter otherwise.
    int Whole(const std::string& key, int fallback, int low, int high) const;
    // A text (UTF-8).
    std::string Text(const std::string& key, const std::string& fallback) const;
    // "#RRGGBB" or "#AARRGGBB"; ContentError for anything else.
    uint32_t Colour(const std::string& key, uint32_t fallback) const;
    // The same parsing for a colour text that is not a picture's parameter.
    static uint32_t ParseColour(const std::string& text, const std::string& what);

private:
    const plat::JsonValue* Find(const std::string& key) const;
    const plat::JsonValue* m_members = nullptr; // not owned; null: every parameter at its default
};

// The picture `name` drawn with `params`; ContentError for an unknown name or bad parameters.
plat::Image DrawPicture(const std::string& name, const PictureParams& params);
// The names DrawPicture knows.
std::vector<std::string> PictureNames();

// The program's icon for the desktop, `size` pixels square (8..512): the window icon's orange
// ball. ContentError for a size out of range.
plat::Image DrawProgramIcon(int size);

} // namespace content
