// JPEG through libjpeg. Its default error handler calls exit(), so ours jumps back with longjmp to
// a small function that holds only plain C data; C++ objects live in the callers, outside the jump.
#include "platform/render/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace plat {

namespace {

// pub has to stay the first member: libjpeg hands the handlers a jpeg_error_mgr pointer, and they
// cast it back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// Stands in for libjpeg's exiting handler, which must not return to its caller. The text is
// formatted before the jump, while cinfo still holds the error's code and parameters.
void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // Warnings are not printed; data that ends early is an error for us, not a grey picture.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<ErrorManager*>(cinfo->err)->truncated = true;
}

// created tells DecodeJpeg whether cinfo was set up far enough to be destroyed.
struct DecodeContext {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created;
};

// Plain C data only between setjmp and any longjmp.
bool ReadHeader(DecodeContext* ctx, const uint8_t* data, size_t size) {
    // The error manager goes in before jpeg_create_decompress, which may itself report an error
    // through it.
    ctx->cinfo.err = jpeg_std_error(&ctx->err.pub);
    ctx->err.pub.error_exit = OnError;
    ctx->err.pub.emit_message = OnMessage;
    ctx->err.message[0] = 0;
    ctx->err.truncated = false;
    if (setjmp(ctx->err.jump))
        return false;
    jpeg_create_decompress(&ctx->cinfo);
    ctx->created = true;
    // libjpeg reads straight from data without copying it, so the caller's buffer must outlive
    // ReadPixels too.
    jpeg_mem_src(&ctx->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&ctx->cinfo, TRUE);
    // jpeg_read_header picks a default output space from the file, so the override comes after it
    // and before jpeg_start_decompress. Grey files thus also arrive as three components.
    ctx->cinfo.out_color_space = JCS_RGB;
    return true;
}

// Needs a successful ReadHeader on the same ctx. rgb is scratch space for one row of width * 3
// bytes; argb receives width * height words.
bool ReadPixels(DecodeContext* ctx, uint8_t* rgb, uint32_t* argb) {
    // Set anew because the jump point saved in ReadHeader died when that function returned;
    // jumping to it would be undefined behaviour.
    if (setjmp(ctx->err.jump))
        return false;
    jpeg_start_decompress(&ctx->cinfo);
    if (ctx->cinfo.output_components != 3) {
        std::snprintf(ctx->err.message, sizeof ctx->err.message, "unexpected component count");
        return false;
    }
    const JDIMENSION w = ctx->cinfo.output_width;
    while (ctx->cinfo.output_scanline < ctx->cinfo.output_height) {
        const JDIMENSION y = ctx->cinfo.output_scanline;
        JSAMPROW row = rgb;
        // At the end of the data libjpeg only warns and carries on with made-up input, so the flag
        // is tested after each row, before that row is copied.
        if (jpeg_read_scanlines(&ctx->cinfo, &row, 1) != 1 || ctx->err.truncated)
            break;
        uint32_t* dst = argb + size_t(y) * w;
        // Packs R, G, B bytes into an opaque ARGB word: 0x12, 0x34, 0x56 becomes 0xFF123456.
        for (JDIMENSION x = 0; x < w; ++x)
            dst[x] = 0xFF000000u | uint32_t(rgb[3 * x]) << 16 | uint32_t(rgb[3 * x + 1]) << 8 |
                     rgb[3 * x + 2];
    }
    if (ctx->err.truncated || ctx->cinfo.output_scanline < ctx->cinfo.output_height) {
        std::snprintf(ctx->err.message, sizeof ctx->err.message, "JPEG data ends early");
        return false;
    }
    // Reads on to the end marker, so the warning can first come here, after the last row. The
    // final test then rejects the file with message still empty, and DecodeJpeg supplies its
    // general text.
    jpeg_finish_decompress(&ctx->cinfo);
    return !ctx->err.truncated;
}

struct EncodeContext {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char* buffer;
    unsigned long size;
    bool created;
};

// row is scratch space for w * 3 bytes. The caller owns ctx->buffer and destroys cinfo, whether
// this succeeds or not.
bool Encode(EncodeContext* ctx, const uint32_t* argb, uint32_t w, uint32_t h, int quality,
            uint8_t* row) {
    ctx->cinfo.err = jpeg_std_error(&ctx->err.pub);
    ctx->err.pub.error_exit = OnError;
    ctx->err.pub.emit_message = OnMessage;
    if (setjmp(ctx->err.jump))
        return false;
    jpeg_create_compress(&ctx->cinfo);
    ctx->created = true;
    // With a null buffer libjpeg allocates one with malloc. The final pointer and size are there
    // once jpeg_finish_compress has run.
    jpeg_mem_dest(&ctx->cinfo, &ctx->buffer, &ctx->size);
    ctx->cinfo.image_width = w;
    ctx->cinfo.image_height = h;
    ctx->cinfo.input_components = 3;
    ctx->cinfo.in_color_space = JCS_RGB;
    // Chooses the file's colour space from in_color_space, which must therefore be set by now. It
    // also loads default quantisation tables, so the quality call has to follow it.
    jpeg_set_defaults(&ctx->cinfo);
    jpeg_set_quality(&ctx->cinfo, quality, TRUE);
    jpeg_start_compress(&ctx->cinfo, TRUE);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t* src = argb + size_t(y) * w;
        // Alpha is dropped, not blended: 0x80123456 is written as 0x12, 0x34, 0x56.
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(src[x] >> 16);
            row[3 * x + 1] = uint8_t(src[x] >> 8);
            row[3 * x + 2] = uint8_t(src[x]);
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&ctx->cinfo, &r, 1);
    }
    jpeg_finish_compress(&ctx->cinfo);
    return true;
}

} // namespace

// Leaves out empty on failure; the pixels are built in a local image and moved over at the end.
bool DecodeJpeg(const uint8_t* data, size_t size, Image& out, std::string* error) {
    out = Image();
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        if (error)
            *error = "not a JPEG file";
        return false;
    }
    DecodeContext ctx;
    // Zeroing makes created false and message empty before ReadHeader runs.
    std::memset(&ctx, 0, sizeof ctx);
    bool ok = ReadHeader(&ctx, data, size);
    Image result;
    std::vector<uint8_t> row;
    if (ok) {
        const uint32_t w = ctx.cinfo.image_width, h = ctx.cinfo.image_height;
        // Checked before allocating, so a header that claims a huge size costs no memory.
        if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) {
            std::snprintf(ctx.err.message, sizeof ctx.err.message, "JPEG dimensions out of range");
            ok = false;
        } else {
            // The output size equals the image size at scale 1/1.
            result = Image(w, h, 0xFF000000u);
            row.resize(size_t(w) * 3);
            ok = ReadPixels(&ctx, row.data(), result.pixels.data());
        }
    }
    if (ctx.created)
        jpeg_destroy_decompress(&ctx.cinfo);
    // The message lives in ctx, not in libjpeg's own memory, so it can still be read after the
    // destroy call.
    if (!ok) {
        if (error)
            *error = ctx.err.message[0] ? ctx.err.message : "damaged JPEG data";
        return false;
    }
    out = std::move(result);
    return true;
}

// The pixel count must match width * height exactly, as Encode walks the array by those two
// numbers alone.
bool WriteJpeg(const Image& image, int quality, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide || image.pixels.size() != size_t(image.width) * image.height) {
        if (error)
            *error = "bad image size";
        return false;
    }
    EncodeContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    // Clamped to 1..100: 0 becomes 1 and 150 becomes 100.
    const int q = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    const bool ok = Encode(&ctx, image.pixels.data(), image.width, image.height, q, row.data());
    if (ok && ctx.buffer)
        out.assign(ctx.buffer, ctx.buffer + ctx.size);
    if (ctx.created)
        jpeg_destroy_compress(&ctx.cinfo);
    if (ctx.buffer)
        std::free(ctx.buffer);
    if (!ok && error)
        *error = ctx.err.message;
    return ok;
}

} // namespace plat
