#pragma once
// The vocabulary of the drawing device: formats, result codes, materials and the state names the
// engine sets. Numbers follow Direct3D 8 where the engine stores or logs them (formats, results).
#include <cstdint>

namespace plat {

// Logical pixel formats. Pixels are always kept as 32-bit ARGB words; the logical format decides
// what survives of alpha (an opaque format has alpha 255 everywhere).
enum class Format : uint32_t {
    Unknown = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    R3G3B2 = 27,
    A8 = 28,
    A8R3G3B2 = 29,
    X4R4G4B4 = 30,
};

// The Direct3D-style name ("D3DFMT_A8R8G8B8"), or null for a number outside the table.
const char* FormatName(Format f);
bool FormatHasAlpha(Format f);
// The pixel as the format keeps it: alpha quantised to the format's bits, 255 when it has none.
uint32_t QuantizeAlpha(Format f, uint32_t argb);

enum class Result {
    Ok,
    OutOfMemory,      // E_OUTOFMEMORY
    OutOfVideoMemory, // D3DERR_OUTOFVIDEOMEMORY
    NotAvailable,     // D3DERR_NOTAVAILABLE
    InvalidCall,      // D3DERR_INVALIDCALL
    InvalidData,      // D3DXERR_INVALIDDATA
    DeviceLost,       // D3DERR_DEVICELOST
    DeviceNotReset,   // D3DERR_DEVICENOTRESET
};

// "E_OUTOFMEMORY", "D3DERR_INVALIDCALL", ...; "D3D_OK" for Ok.
const char* ResultName(Result r);
// A nonzero 32-bit code for logs ("code %x"), the Direct3D HRESULT of the same meaning.
uint32_t ResultCode(Result r);

struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
};

// Same layout as the 68-byte material of the records: diffuse, ambient, specular, emissive, power.
struct Material {
    ColorValue diffuse, ambient, specular, emissive;
    float power = 0;
};
static_assert(sizeof(Material) == 68);

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

enum class TransformType { World, View, Projection };

// Render states the engine sets, with Direct3D's meanings and defaults.
enum class RenderStateType {
    ZEnable,          // bool, default false (no depth buffer; kept but ignored)
    ZWriteEnable,     // bool, default true (ignored)
    AlphaTestEnable,  // bool, default false (ignored: the engine never enables it)
    SrcBlend,         // Blend, default One
    DestBlend,        // Blend, default Zero
    CullMode,         // Cull, default CCW
    AlphaBlendEnable, // bool, default false
    SpecularEnable,   // bool, default false (no lights: ignored)
    Lighting,         // bool, default true
    Ambient,          // ARGB, default 0
    ShadeMode,        // Shade, default Gouraud (ignored: the colour is one per draw)
    Count
};

enum class Blend : uint32_t { Zero = 1, One = 2, SrcAlpha = 5, InvSrcAlpha = 6 };
enum class Cull : uint32_t { None = 1, CW = 2, CCW = 3 };
enum class Shade : uint32_t { Flat = 1, Gouraud = 2 };

// Texture stage 0 states (the only stage the engine uses).
enum class StageStateType {
    ColorOp,   // TextureOp, default Modulate
    ColorArg1, // TextureArg, default Texture
    ColorArg2, // TextureArg, default Current
    AlphaOp,   // TextureOp, default SelectArg1
    AlphaArg1, // default Texture
    AlphaArg2, // default Current
    MinFilter, // TextureFilter, default Point
    MagFilter, // default Point
    MipFilter, // default None
    Count
};

enum class TextureOp : uint32_t { Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4 };
enum class TextureArg : uint32_t { Diffuse = 0, Current = 1, Texture = 2 };
enum class TextureFilter : uint32_t { None = 0, Point = 1, Linear = 2 };

enum class PrimitiveType { TriangleList = 4, TriangleStrip = 5, TriangleFan = 6 };

// Flexible vertex format bits the device understands: position, optional normal, optional one
// texture coordinate pair, in that order in memory.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfTex1 = 0x100;
// The stride of a vertex format, or 0 when the device does not support it.
uint32_t FvfStride(uint32_t fvf);

constexpr uint32_t kLockReadOnly = 0x10;

// Size passed to texture creation to ask for the default (256 for a blank texture, the image's
// size rounded up to a power of two for a decoded one); as a level count, the full chain.
constexpr uint32_t kDefaultSize = 0xFFFFFFFFu;

struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

struct PresentParameters {
    uint32_t backBufferWidth = 800;
    uint32_t backBufferHeight = 600;
    Format backBufferFormat = Format::Unknown;
    bool windowed = true;
    // 0 = immediate, the frame rate is not tied to the display; 1 = each frame waits for the
    // display's vertical retrace where the driver can wait for it.
    uint32_t presentationInterval = 0;
};

struct DisplayModeInfo {
    uint32_t width = 0, height = 0, refreshRate = 0;
    Format format = Format::Unknown;
};

} // namespace plat
