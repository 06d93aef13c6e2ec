/*
 * Compresses interleaved 16-bit samples into a complete Ogg Vorbis stream held in a string. The
 * three header packets go out first; then the samples pass in chunks through the analysis, whose
 * blocks become packets, the packets Ogg pages, and the pages bytes appended to the output. The
 * codec states build on one another, so they are set up starting from vorbis_info and cleared in
 * the reverse order.
 */
#include "platform/audio/OggVorbis.h"

// The encoder has a library of its own, so only the programs that make Ogg Vorbis files (the
// content builder, the tests) link libvorbisenc; the game only decodes.
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace plat {

bool EncodeOggVorbis(const int16_t* samples, size_t frames, int channels, long rate, float quality,
                     std::string& out) {
    out.clear();
    if (channels < 1 || channels > 2 || rate <= 0)
        return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Fails when the encoder has no mode for this mix of channels, rate and quality; the info must
    // be cleared even then.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed serial number keeps the output the same from run to run.
    ogg_stream_init(&os, 0x56454C4D);

    ogg_page og;
    ogg_packet header, headerComm, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComm, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComm);
    ogg_stream_packetin(&os, &headerCode);
    auto put = [&out](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    // Flushing forces the headers out now, because Vorbis audio data has to begin on a fresh page.
    while (ogg_stream_flush(&os, &og) != 0)
        put(og);

    constexpr size_t kChunk = 1024;
    size_t done = 0;
    bool end = false;
    while (!end) {
        // With 2500 frames the rounds take 1024, 1024, 452 and then 0, and the empty round ends
        // the stream.
        const size_t n = std::min(kChunk, frames - done);
        if (n == 0) {
            // Zero frames tell the analysis that the input is over, so that it marks the last
            // packet as the end of the stream.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // The analysis wants one float array per channel, so the interleaved samples are split
            // here and scaled: -32768 becomes -1.0.
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] =
                        float(samples[(done + i) * size_t(channels) + size_t(c)]) / 32768.f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        // A chunk may complete no block or several, since the analysis holds samples back until a
        // block is full.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    put(og);
                    if (ogg_page_eos(&og))
                        end = true;
                }
            }
        }
        if (n == 0)
            end = true;
    }
    while (ogg_stream_flush(&os, &og) != 0)
        put(og);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

} // namespace plat
