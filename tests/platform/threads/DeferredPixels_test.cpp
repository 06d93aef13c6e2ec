/*
 * Tests work done off the calling thread and textures whose pixels arrive later through a future.
 * A texture given PendingPixels stays pending until something uses its levels; that use waits for
 * the future, takes the images over or clears the levels, and reports a failure through onFailure.
 * The first tests drive this by hand with a promise, and the later ones go through
 * CreateTextureFromFileDeferred and compare its result with the immediate load. Failures are
 * collected in a vector, so both the reason and the number of reports can be checked.
 */
#include "platform/base/Background.h"
#include "platform/render/TextureLoad.h"
#include "platform/render/null/NullRenderDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using plat::Format;
using plat::Image;
using plat::Result;
using plat::Texture;

TEST(BackgroundWork, EveryJobsResultReachesItsFuture) {
    // Jobs queued from several threads at once all run, each result reaching its own future.
    constexpr int kThreads = 4, kJobsEach = 50;
    // Sized before the threads start and never resized, so each sender can append to its own inner
    // vector without a lock.
    std::vector<std::vector<std::future<int>>> futures(kThreads);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([t, &futures] {
            // With j below 50, t * 1000 + j is different for every job, so a result delivered to
            // the wrong future would show.
            for (int j = 0; j < kJobsEach; ++j)
                futures[t].push_back(plat::RunInBackgroundFor([t, j] { return t * 1000 + j; }));
        });
    // The futures may be read only after the senders have finished appending to the vectors.
    for (std::thread& s : senders)
        s.join();
    for (int t = 0; t < kThreads; ++t)
        for (int j = 0; j < kJobsEach; ++j)
            ASSERT_EQ(futures[t][j].get(), t * 1000 + j);
}

// A 2 x 2 texture of two levels whose pixels come from `promise`.
struct PendingTexture {
    Texture tex{2, 2, 2, Format::A4R4G4B4, false};
    std::promise<std::vector<Image>> promise;
    std::vector<std::string> failures;
    // Initialised from tex, so it has to be declared after it; it is taken before the constructor
    // body attaches the pending pixels.
    uint64_t versionBefore = tex.Version();
    PendingTexture() {
        Texture::PendingPixels pending;
        pending.levels = promise.get_future();
        // The callback keeps the address of this object, so a PendingTexture has to stay where it
        // was built.
        pending.onFailure = [this](const std::string& reason) { failures.push_back(reason); };
        tex.SetPendingPixels(std::move(pending));
    }
};

// The sizes match the two levels of PendingTexture. The alpha 0x7F is not one that four bits can
// give, which would be 0x77, so the comparisons also show that pending pixels are taken over as
// they are, without the format's alpha rule.
std::vector<Image> GoodLevels() {
    return {Image(2, 2, 0x7F102030), Image(1, 1, 0xFF405060)};
}

// Each case settles the promise in its own way before the texture is touched, then checks that a
// single path handles it: either the images arrive unchanged, or both levels are zero and one
// reason was given.
TEST(PendingPixels, TheFirstUseTakesThemOverOrClearsTheLevelsAndSaysWhy) {
    enum class Outcome { Pixels, Nothing, FewerLevels, OtherSize, Exception, Dropped };
    struct Case {
        const char* name;
        Outcome outcome;
        const char* reason; // empty: the pixels are taken over
    };
    const Case cases[] = {
        {"pixels", Outcome::Pixels, ""},
        {"nothing made", Outcome::Nothing, "no pixels"},
        {"a level missing", Outcome::FewerLevels, "a different number of levels"},
        {"a level of another size", Outcome::OtherSize, "a level of another size"},
        {"the job threw", Outcome::Exception, "decoder gave up"},
        {"the job was dropped", Outcome::Dropped, "Broken promise"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_unique<PendingTexture>();
        EXPECT_TRUE(p->tex.HasPendingPixels());
        std::vector<Image> levels = GoodLevels();
        switch (c.outcome) {
        case Outcome::Pixels:
            p->promise.set_value(levels);
            break;
        case Outcome::Nothing:
            // An empty vector: the job finished but made no levels.
            p->promise.set_value({});
            break;
        case Outcome::FewerLevels:
            levels.pop_back();
            p->promise.set_value(levels);
            break;
        case Outcome::OtherSize:
            // The number of levels is right and level 0 fits, so only a size check on each level
            // can catch this; level 1 of a 2 x 2 texture is 1 x 1.
            levels[1] = Image(2, 1, 0xFF000000);
            p->promise.set_value(levels);
            break;
        case Outcome::Exception:
            p->promise.set_exception(std::make_exception_ptr(std::runtime_error("decoder gave up")));
            break;
        case Outcome::Dropped:
            // Assigning a new promise abandons the old one, which makes its future ready with a
            // broken_promise error. The expected words are those of libstdc++'s message.
            p->promise = std::promise<std::vector<Image>>();
            break;
        }
        // This is the first use, and the one that settles the pixels; the checks below depend on
        // it having run.
        const Image* level0 = p->tex.Level(0);
        ASSERT_TRUE(level0);
        EXPECT_FALSE(p->tex.HasPendingPixels());
        EXPECT_GT(p->tex.Version(), p->versionBefore) << "a backend uploads the settled pixels";
        if (*c.reason == 0) {
            EXPECT_EQ(level0->pixels, GoodLevels()[0].pixels);
            EXPECT_EQ(p->tex.Level(1)->pixels, GoodLevels()[1].pixels);
            EXPECT_TRUE(p->failures.empty());
        } else {
            // Cleared as a fresh texture of the format is.
            EXPECT_EQ(level0->pixels, std::vector<uint32_t>(4, 0u));
            EXPECT_EQ(p->tex.Level(1)->pixels, std::vector<uint32_t>(1, 0u));
            // Both levels have been read by now, so a report for each level or each read would be
            // counted here.
            ASSERT_EQ(p->failures.size(), 1u) << "told once";
            EXPECT_NE(p->failures[0].find(c.reason), std::string::npos) << p->failures[0];
        }
    }
}

TEST(PendingPixels, AReadWaitsForThemAndALevelSetMeanwhileWins) {
    {
        PendingTexture p;
        std::thread maker([&p] {
            // The delay makes it likely that Level(0) is called before the pixels exist and really
            // has to wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            p.promise.set_value(GoodLevels());
        });
        EXPECT_EQ(p.tex.Level(0)->At(1, 1), 0x7F102030u);
        // The maker refers to p, so it has to end before p leaves the scope; destroying a thread
        // that was not joined would also end the program.
        maker.join();
    }
    {
        // A level replaced before the pixels were used: the replacement is what stays.
        PendingTexture p;
        // The pixels are ready before SetLevel runs, so it is the order of use that counts, not
        // which arrived first.
        p.promise.set_value(GoodLevels());
        ASSERT_EQ(p.tex.SetLevel(0, Image(2, 2, 0xFF0000FF)), Result::Ok);
        EXPECT_EQ(p.tex.Level(0)->At(0, 0), 0xFF0000FFu);
        // Only the replaced level is kept from the pending images; the other one still takes its
        // own.
        EXPECT_EQ(p.tex.Level(1)->At(0, 0), 0xFF405060u);
    }
    {
        // A lock hands out the settled pixels.
        PendingTexture p;
        p.promise.set_value(GoodLevels());
        plat::LockedRect r;
        ASSERT_EQ(p.tex.LockRect(0, r), Result::Ok);
        EXPECT_EQ(r.bits[3], 0x7F102030u);
        EXPECT_EQ(p.tex.UnlockRect(0), Result::Ok);
    }
}

// The check is an EXPECT because an ASSERT can be used only in a function that returns void.
std::vector<uint8_t> Png(const Image& img) {
    std::vector<uint8_t> png;
    EXPECT_TRUE(plat::WritePng(img, png));
    return png;
}

// A 5 x 3 picture with a keyed colour, half-transparent pixels and a gradient.
Image Picture() {
    Image img(5, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            img.At(x, y) = (x == 2 && y == 1) ? 0xFFFF00FF : (0x80u + 0x20u * x) << 24 | (x * 50) << 16 | (y * 90) << 8 | 0x33;
    return img;
}

// The immediate load serves as the reference, so no pixel values are written down here: 5 x 3
// becomes 8 x 4, and resizing, colour key, alpha rule and mip chain have to agree on both paths.
TEST(DeferredTextureLoad, PicturesComeOutAsThoseMadeAtOnce) {
    plat::NullRenderDevice device;
    const std::vector<uint8_t> png = Png(Picture());
    struct Case {
        Format format;
        uint32_t mipLevels, levelsMade;
    };
    const Case cases[] = {
        {Format::A8R8G8B8, 300, 4}, // the whole chain: 8x4, 4x2, 2x1, 1x1
        {Format::A4R4G4B4, 300, 4},
        {Format::R5G6B5, 300, 4},
        {Format::A8R8G8B8, 1, 1},
    };
    for (const Case& c : cases) {
        const Format format = c.format;
        SCOPED_TRACE(::testing::Message() << plat::FormatName(format) << ", " << c.mipLevels);
        std::shared_ptr<Texture> now, later;
        plat::ImageFileInfo nowInfo, laterInfo;
        ASSERT_EQ(plat::CreateTextureFromFileInMemory(device, png.data(), png.size(),
                                                      plat::kDefaultSize, plat::kDefaultSize,
                                                      c.mipLevels, format, 0xFFFF00FF, now,
                                                      &nowInfo),
                  Result::Ok);
        std::vector<std::string> failures;
        ASSERT_EQ(plat::CreateTextureFromFileDeferred(
                      device, std::string(png.begin(), png.end()), plat::kDefaultSize,
                      plat::kDefaultSize, c.mipLevels, format, 0xFFFF00FF, later,
                      [&](const std::string& why) { failures.push_back(why); }, &laterInfo),
                  Result::Ok);
        ASSERT_TRUE(later);
        // This holds even if the background job has already finished, since only a use of the
        // pixels ends the pending state.
        EXPECT_TRUE(later->HasPendingPixels());
        EXPECT_EQ(laterInfo.width, nowInfo.width);
        EXPECT_EQ(laterInfo.height, nowInfo.height);
        EXPECT_EQ(laterInfo.type, plat::ImageType::Png);
        // Size and level count are known while the pixels are still pending.
        EXPECT_EQ(later->Width(), 8u);
        EXPECT_EQ(later->Height(), 4u);
        ASSERT_EQ(now->GetLevelCount(), c.levelsMade);
        ASSERT_EQ(later->GetLevelCount(), c.levelsMade);
        for (uint32_t level = 0; level < now->GetLevelCount(); ++level)
            EXPECT_EQ(later->Level(level)->pixels, now->Level(level)->pixels) << "level " << level;
        // Checked after the levels were read, because a failure is reported only at that point.
        EXPECT_TRUE(failures.empty());
    }
}

TEST(DeferredTextureLoad, WhatCannotBeDeferredOrDecodedFailsAsAtOnce) {
    plat::NullRenderDevice device;
    std::vector<std::string> failures;
    auto make = [&](const std::string& bytes, std::shared_ptr<Texture>& tex) {
        return plat::CreateTextureFromFileDeferred(
            device, bytes, plat::kDefaultSize, plat::kDefaultSize, 1, Format::A8R8G8B8, 0, tex,
            [&](const std::string& why) { failures.push_back(why); });
    };

    // Another kind of picture is made at once.
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(plat::WriteJpeg(Image(4, 4, 0xFF808080), 90, jpeg));
    std::shared_ptr<Texture> fromJpeg;
    ASSERT_EQ(make(std::string(jpeg.begin(), jpeg.end()), fromJpeg), Result::Ok);
    ASSERT_TRUE(fromJpeg);
    EXPECT_FALSE(fromJpeg->HasPendingPixels());

    // A header that does not read fails here, with no texture.
    std::shared_ptr<Texture> garbage;
    // The eight signature bytes are right, but text stands where the first chunk should be.
    EXPECT_EQ(make("\x89PNG\r\n\x1a\n-no-picture-follows", garbage), Result::InvalidData);
    EXPECT_FALSE(garbage);

    // Damaged data past a good header: the texture comes, and its first use finds it cleared and
    // says why, once.
    const std::vector<uint8_t> png = Png(Picture());
    std::string damaged(png.begin(), png.end());
    // The closing IEND chunk takes 12 of these 40 bytes, so the cut reaches back into the data
    // before it, while the header at the front stays whole.
    damaged.resize(damaged.size() - 40); // the pixel data cut short
    std::shared_ptr<Texture> cut;
    ASSERT_EQ(make(damaged, cut), Result::Ok);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(failures.empty()) << "nothing is said before the pixels are used";
    // Level 0 is 8 x 4 after rounding up, and all of it is zero: rows decoded before the cut are
    // not shown.
    EXPECT_EQ(cut->Level(0)->pixels, std::vector<uint32_t>(8 * 4, 0u));
    // A second read must not report the failure again.
    cut->Level(0);
    EXPECT_EQ(failures.size(), 1u);
}

} // namespace
