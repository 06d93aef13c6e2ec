// Writes seed inputs for the WAVE/Ogg decoder targets: a short tone as RIFF/WAVE and as Ogg
// Vorbis, encoded at build time so that no binary seed is kept in the tree and the fuzzer starts
// inside the Ogg decoder rather than having to discover a Vorbis stream from nothing.
// Usage: make_sound_seeds CORPUS_FOLDER
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "content/SoundWriters.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"

namespace {

constexpr long kRate = 8000;
constexpr size_t kFrames = 1600; // a fifth of a second keeps each seed to a few kilobytes
constexpr double kPi = 3.14159265358979323846;

bool Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string error;
    if (plat::CreateFolders(folder) &&
        plat::ReplaceFileAtomically(folder + "/" + name, bytes, 0644, &error))
        return true;
    std::fprintf(stderr, "make_sound_seeds: cannot write %s/%s %s\n", folder.c_str(),
                 name.c_str(), error.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sound_seeds CORPUS_FOLDER\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/wave_reader_fuzz";
    std::vector<int16_t> stereo;
    for (size_t i = 0; i < kFrames; ++i) {
        const double t = double(i) / double(kRate);
        stereo.push_back(int16_t(12000 * std::sin(2 * kPi * 440 * t)));
        stereo.push_back(int16_t(8000 * std::sin(2 * kPi * 660 * t)));
    }
    std::vector<int16_t> mono(stereo.begin(), stereo.begin() + kFrames);
    bool ok = Write(folder, "stereo.ogg", content::BuildOgg(stereo, 2, kRate));
    ok &= Write(folder, "mono.ogg", content::BuildOgg(mono, 1, kRate));
    ok &= Write(folder, "stereo.wav", content::BuildWave(2, kRate, 16, content::Pcm16(stereo)));
    // The converter's own decoder starts from the same streams.
    const std::string converter = std::string(argv[1]) + "/tollvane_ogg_fuzz";
    ok &= Write(converter, "stereo.ogg", content::BuildOgg(stereo, 2, kRate));
    ok &= Write(converter, "mono.ogg", content::BuildOgg(mono, 1, kRate));
    return ok ? 0 : 1;
}
