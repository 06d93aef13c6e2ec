#pragma once
// The demo content's pictures, drawn by code. A description names a picture and gives its
// parameters:
//
//   { "name": "Logo.png", "image": { "draw": "logo", "title": "Velmorin" } }
//
// Every picture has defaults for all its parameters; the same parameters give the same pixels.
#include <map>
#include <string>
#include <vector>

#include "platform/render/Image.h"

namespace content {

class PictureParams {
public:
    void SetNumber(const std::string& key, double value) { m_numbers[key] = value; }
    void SetText(const std::string& key, std::string value) { m_texts[key] = std::move(value); }

    double Number(const std::string& key, double fallback) const;
    // A text (UTF-8).
    std::string Text(const std::string& key, const std::string& fallback) const;
    // "#RRGGBB" or "#AARRGGBB"; ContentError for anything else.
    uint32_t Colour(const std::string& key, uint32_t fallback) const;

private:
    std::map<std::string, double> m_numbers;
    std::map<std::string, std::string> m_texts;
};

// The picture `name` drawn with `params`; ContentError for an unknown name or bad parameters.
plat::Image DrawPicture(const std::string& name, const PictureParams& params);
// The names DrawPicture knows.
std::vector<std::string> PictureNames();

} // namespace content
