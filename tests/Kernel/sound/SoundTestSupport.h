#pragma once
// Generated sound fixtures and a manual audio device installed as the sound device.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/sound/RV_Sound.h"
#include "content/SoundWriters.h"
#include "tests/support/ContentFixture.h"
#include "platform/audio/manual/ManualAudio.h"

namespace soundtest {

// n samples counting up from `start` (wrapping within 1 .. 30000, never 0).
inline std::vector<int16_t> Ramp(size_t n, int start = 1) {
    std::vector<int16_t> r(n);
    for (size_t i = 0; i < n; ++i)
        r[i] = int16_t((start - 1 + int(i)) % 30000 + 1);
    return r;
}

inline std::string Wave16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    return content::BuildWave(channels, rate, 16, content::Pcm16(samples));
}

inline std::string WriteFile(const std::string& folder, const std::string& name,
                             const std::string& bytes) {
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// Sound objects on a manual device of the given output format (1:1 with 16-bit mono 8000 Hz
// sounds, so rendered samples are the stored ones).
class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_device = std::make_shared<plat::ManualAudioDevice>(plat::AudioFormat{1, 8000, 16});
        g_pDirectSound = m_device;
    }
    void TearDown() override {
        FreeSoundBufferPool();
        g_pDirectSound.reset();
    }
    std::shared_ptr<plat::ManualAudioDevice> m_device;
    content::testing::TempFolder m_folder;
};

// A pack fixture made the hub of the running game.
struct PackHub {
    explicit PackHub(const content::Content& c)
        : fixture(content::testing::MakePackFixture(c)),
          hub(std::make_unique<CRV_ResourceServers>(nullptr, fixture->io.get(), 1049)) {
        g_pResourceServers = hub.get();
    }
    ~PackHub() { g_pResourceServers = nullptr; }
    std::unique_ptr<content::testing::Fixture> fixture;
    std::unique_ptr<CRV_ResourceServers> hub;
};

} // namespace soundtest
