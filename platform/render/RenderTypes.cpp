/*
 * Stateless lookups that turn the enums into log names and numeric codes, apply each format's
 * alpha rule and size a vertex. A value outside an enum falls past the switch to a fallback, which
 * differs by function: a null pointer, a fixed word or a generic failure code. QuantizeAlpha is
 * the one that touches pixel data, and the texture code runs it over pixels whenever they are
 * written.
 */
#include "platform/render/RenderTypes.h"

namespace plat {

const char* FormatName(Format f) {
    switch (f) {
    case Format::Unknown:
        return "D3DFMT_UNKNOWN";
    case Format::R8G8B8:
        return "D3DFMT_R8G8B8";
    case Format::A8R8G8B8:
        return "D3DFMT_A8R8G8B8";
    case Format::X8R8G8B8:
        return "D3DFMT_X8R8G8B8";
    case Format::R5G6B5:
        return "D3DFMT_R5G6B5";
    case Format::X1R5G5B5:
        return "D3DFMT_X1R5G5B5";
    case Format::A1R5G5B5:
        return "D3DFMT_A1R5G5B5";
    case Format::A4R4G4B4:
        return "D3DFMT_A4R4G4B4";
    case Format::R3G3B2:
        return "D3DFMT_R3G3B2";
    case Format::A8:
        return "D3DFMT_A8";
    case Format::A8R3G3B2:
        return "D3DFMT_A8R3G3B2";
    case Format::X4R4G4B4:
        return "D3DFMT_X4R4G4B4";
    }
    // Null here, unlike the "none" of ResultName, so a caller must check before printing the name.
    return nullptr;
}

bool FormatHasAlpha(Format f) {
    return f == Format::A8R8G8B8 || f == Format::A1R5G5B5 || f == Format::A4R4G4B4 ||
           f == Format::A8R3G3B2 || f == Format::A8;
}

// Only alpha changes: red, green and blue keep their full 8 bits even for formats such as R5G6B5.
// Applying it twice gives the same result as once, so pixels can pass through it again on every
// unlock.
uint32_t QuantizeAlpha(Format f, uint32_t argb) {
    const uint32_t a = argb >> 24, rgb = argb & 0x00FFFFFFu;
    switch (f) {
    case Format::A8R8G8B8:
    case Format::A8R3G3B2:
    case Format::A8:
        return argb;
    case Format::A4R4G4B4:
        // Keeps the top four bits and spreads them back over 0..255: alpha 0x9C gives 9 * 17 =
        // 0x99, and 0xFF stays 0xFF.
        return ((a >> 4) * 17) << 24 | rgb;
    case Format::A1R5G5B5:
        // One bit of alpha with the threshold in the middle: 127 becomes 0, 128 becomes 255.
        return (a >= 128 ? 0xFF000000u : 0u) | rgb;
    default:
        return 0xFF000000u | rgb;
    }
}

const char* ResultName(Result r) {
    switch (r) {
    case Result::Ok:
        return "D3D_OK";
    case Result::OutOfMemory:
        return "E_OUTOFMEMORY";
    case Result::OutOfVideoMemory:
        return "D3DERR_OUTOFVIDEOMEMORY";
    case Result::NotAvailable:
        return "D3DERR_NOTAVAILABLE";
    case Result::InvalidCall:
        return "D3DERR_INVALIDCALL";
    case Result::InvalidData:
        return "D3DXERR_INVALIDDATA";
    case Result::DeviceLost:
        return "D3DERR_DEVICELOST";
    case Result::DeviceNotReset:
        return "D3DERR_DEVICENOTRESET";
    }
    return "none";
}

uint32_t ResultCode(Result r) {
    switch (r) {
    case Result::Ok:
        return 0;
    case Result::OutOfMemory:
        return 0x8007000Eu;
    case Result::OutOfVideoMemory:
        return 0x8876017Cu;
    case Result::NotAvailable:
        return 0x8876086Au;
    case Result::InvalidCall:
        return 0x8876086Cu;
    case Result::InvalidData:
        return 0x88760B59u;
    case Result::DeviceLost:
        return 0x88760868u;
    case Result::DeviceNotReset:
        return 0x88760869u;
    }
    // Nonzero, so an unknown result is not logged as success.
    return 0x80004005u;
}

uint32_t FvfStride(uint32_t fvf) {
    // Position is required and any bit beyond the three is refused, because the sum below would
    // leave its bytes out. Example: 0x112 gives 12 + 12 + 8 = 32.
    if ((fvf & ~(kFvfXyz | kFvfNormal | kFvfTex1)) != 0 || !(fvf & kFvfXyz))
        return 0;
    return 12 + ((fvf & kFvfNormal) ? 12 : 0) + ((fvf & kFvfTex1) ? 8 : 0);
}

} // namespace plat
