// The demo content the game starts with, built from its description as the build builds it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "content/Description.h"
#include "content/TextFit.h"
#include "Kernel/forms/RV_Control.h"
#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "content/demo/DemoPictures.h"
#include "Kernel/resource/RV_TextServer.h"
#include "Kernel/scene/RV_PathServer.h"
#include "platform/render/Image.h"
#include "tests/support/ContentFixture.h"

namespace {

const content::Description& Demo() {
    static const content::Description d = content::LoadDescription(VELMORIN_DEMO_DESCRIPTION);
    return d;
}

const content::Entry* Find(const content::Content& c, const std::string& name) {
    const ResourceID id = c.FindID(name);
    if (id == RV_NONE_ID)
        return nullptr;
    return &c.GetGroup(int(GroupOfID(id))).entries[EntryOfID(id)];
}

int32_t TypeOf(const content::Content& c, const std::string& name) {
    const ResourceID id = c.FindID(name);
    return id == RV_NONE_ID ? -1 : c.GetGroup(int(GroupOfID(id))).type;
}

uint32_t Word(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

plat::Image Picture(const std::string& name) {
    const content::Entry* e = Find(Demo().content, name);
    plat::Image image;
    if (e)
        plat::DecodePng(reinterpret_cast<const uint8_t*>(e->bytes.data()), e->bytes.size(), image);
    return image;
}

} // namespace

TEST(DemoContent, PassesTheChecksAndBuildsTheSameBytesEveryTime) {
    EXPECT_EQ(content::CheckContent(Demo().content, Demo().rules), std::vector<std::string>{});
    const content::Description again = content::LoadDescription(VELMORIN_DEMO_DESCRIPTION);
    EXPECT_TRUE(content::BuildPack(Demo().content) == content::BuildPack(again.content))
        << "the demo pack differs between two builds of one description";
}

// The names start-up and the first screens look up, with the kind of group each must be in (-2:
// any group).
TEST(DemoContent, HoldsWhatStartUpAndTheFirstScreensLookUp) {
    const struct {
        const char* name;
        int32_t type;
    } names[] = {
        {"BallNation", NT_NATION},
        {"Ball1Nation", NT_NATION},
        {"PrizeNation", NT_NATION},
        {"StoneNation", NT_NATION},
        {"ColorAutomat", NT_AUTOMAT},
        {"LoadingAutomat", NT_AUTOMAT},
        {"CombaScoreAutomat", NT_AUTOMAT},
        {"Digit.god", NT_OBJECT},
        {"Cursor.god", NT_OBJECT},
        {"Fitil.god", NT_OBJECT},
        {"Цветной.god", NT_OBJECT},
        {"CreateEnemyChekingData.dat", -2},
        {"SoundState.dat", -2},
        {"Strategy.dat", -2},
        {"Arcade.dat", -2},
        {"testLogo.lvl", -2},
        {"testLoading.lvl", -2},
        {"testInterface.lvl", -2},
        {"s_Level01.lvl", -2},
        {"a_Levels01.lvl", -2},
        {"p_Level01.lvl", -2},
        {"Logo.frm", NT_FORM},
        {"Loading.frm", NT_FORM},
        {"MainScreen.frm", NT_FORM},
        {"sНачалоУровня", -2},
        {"GameScore", NT_VARIABLE},
        {"registration", NT_VARIABLE},
        {"u10", NT_VARIABLE},
        {"ls9", NT_VARIABLE},
        {"ClickNewGame", NT_COMMAND},
        {"StartLoading", NT_COMMAND},
        {"ClickLoading", NT_COMMAND},
    };
    const content::Content& c = Demo().content;
    for (const auto& n : names) {
        const int32_t type = TypeOf(c, n.name);
        EXPECT_NE(type, -1) << n.name << " is missing";
        if (n.type != -2) {
            EXPECT_EQ(type, n.type) << n.name;
        }
    }
    // The ten built-in commands come first in the command group, the ClickNewGame last of them.
    EXPECT_EQ(c.FindID("ClickNewGame"), 0x110009u);
    // The cursor lives in no object list; the hidden digit start-up makes lives in one.
    EXPECT_EQ(Word(Find(c, "Cursor.god")->bytes, 12), RV_NONE_ID);
    EXPECT_NE(Word(Find(c, "Digit.god")->bytes, 12), RV_NONE_ID);
    // Level 60 of a table decides the last start form: both tables hold all 60 lines.
    for (const char* table : {"Strategy.dat", "Arcade.dat"}) {
        const std::string& bytes = Find(c, table)->bytes;
        size_t lines = 0;
        for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
            ++lines;
        EXPECT_EQ(lines, 60u) << table;
    }
}

TEST(DemoContent, EveryTextReadsInRussianAndInEnglish) {
    const auto fx = content::testing::MakePackFixture(Demo().content);
    CRV_TextServer russian(fx->io.get(), 1049), english(fx->io.get(), 1033);
    int texts = 0;
    for (size_t g = 0; g < Demo().content.Groups().size(); ++g) {
        const content::Group& group = Demo().content.Groups()[g];
        if (group.type != NT_TEXT)
            continue;
        for (size_t e = 0; e < group.entries.size(); ++e) {
            const ResourceID id = MakeResourceID(uint32_t(g), uint32_t(e));
            const std::string ru = russian.GetText(id), en = english.GetText(id);
            EXPECT_FALSE(ru.empty()) << group.entries[e].name;
            EXPECT_FALSE(en.empty()) << group.entries[e].name;
            // Numbers and signs alone read the same in both.
            const bool words = std::any_of(ru.begin(), ru.end(), [](char c) {
                const unsigned char u = static_cast<unsigned char>(c);
                return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0xC0;
            });
            if (words) {
                EXPECT_NE(ru, en) << group.entries[e].name << " is not translated";
            }
            ++texts;
        }
    }
    EXPECT_GT(texts, 0);
}

TEST(DemoContent, ScreensArePicturesAPlayerCanTellApart) {
    std::vector<plat::Image> screens;
    for (const char* name : {"Logo.png", "Loading.png", "MainMenu.png"}) {
        plat::Image image = Picture(name);
        ASSERT_EQ(image.width, 800u) << name;
        ASSERT_EQ(image.height, 600u) << name;
        const std::set<uint32_t> colours(image.pixels.begin(), image.pixels.end());
        EXPECT_GT(colours.size(), 1000u) << name << " is nearly flat";
        screens.push_back(std::move(image));
    }
    for (size_t a = 0; a < screens.size(); ++a)
        for (size_t b = a + 1; b < screens.size(); ++b) {
            size_t differ = 0;
            for (size_t i = 0; i < screens[a].pixels.size(); ++i)
                differ += screens[a].pixels[i] != screens[b].pixels[i];
            EXPECT_GT(differ, screens[a].pixels.size() / 4) << a << " and " << b << " look alike";
        }
    // A button has its four states side by side (as sprites cut their frames), each with ink
    // and a clear margin.
    const plat::Image button = Picture("Button.png");
    ASSERT_EQ(button.width, 4 * 256u); // 4 frames of 256 x 64
    ASSERT_EQ(button.height, 64u);
    for (uint32_t frame = 0; frame < 4; ++frame) {
        const uint32_t left = frame * 256;
        EXPECT_EQ(button.At(left + 128, 32) >> 24, 0xFFu) << "frame " << frame;
        EXPECT_EQ(button.At(left, 32) >> 24, 0u) << "frame " << frame;
    }
    EXPECT_NE(button.At(128, 32), button.At(256 + 128, 32)) << "the mouse-over frame looks the same";
}

// Russian texts need the Cyrillic glyphs of every font.
TEST(DemoContent, FontsHoldCyrillicGlyphs) {
    int fonts = 0;
    for (const content::Group& group : Demo().content.Groups()) {
        if (group.type != NT_FONT)
            continue;
        for (const content::Entry& font : group.entries) {
            // The 72-byte block, the line height, then left, top and right per byte value.
            for (unsigned char c : {0xC0, 0xC6, 0xDF, 0xE0, 0xFF, 0xB8}) { // А Ж Я а я ё
                const size_t at = 72 + 2 + size_t(c) * 6;
                ASSERT_LE(at + 6, font.bytes.size());
                const uint16_t left = uint16_t(uint8_t(font.bytes[at]) | uint8_t(font.bytes[at + 1]) << 8);
                const uint16_t right =
                    uint16_t(uint8_t(font.bytes[at + 4]) | uint8_t(font.bytes[at + 5]) << 8);
                EXPECT_GT(right, left) << font.name << " lacks byte " << int(c);
            }
            ++fonts;
        }
    }
    EXPECT_GE(fonts, 2);
}

TEST(DemoContent, GeneratedSourcesRefuseBadInputWithTheirReason) {
    const struct {
        const char* entries;
        const char* reason;
    } cases[] = {
        {R"({"name": "a.png", "image": {"draw": "nothing"}})", "no picture"},
        {R"({"name": "a.png", "image": {"draw": "button", "colour": "red"}})", "#RRGGBB"},
        {R"({"name": "a.png", "image": {"draw": "button", "width": 5000}})", "width"},
        {R"({"name": "a.png", "image": {"draw": "logo", "size": "big"}})", "must be a number"},
        {R"({"name": "a.tex", "texture": {"bitmap": "missing.png"}})", "missing.png"},
        {R"({"name": "a.tex", "texture": {"mask": "None"}})", "needs its bitmap"},
        {R"({"name": "a.fnt", "font": {"size": 20}})", "texture of its atlas"},
        {R"({"name": "a.png", "font_atlas": {"face": "../../etc/passwd", "size": 20}})", "plain name"},
        {R"({"name": "a.god", "object": {"slots": [{"slot": 12}]}})", "texture slot"},
        {R"({"name": "a.god", "object": {"automat": "NoSuchAutomat"}})", "NoSuchAutomat"},
        {R"({"name": "a.god", "object": {"size": [1, 2]}})", "[x, y, z]"},
        {R"({"name": "s.dat", "sound_state": [{"object": "a.png", "state": "nothing"}]})", "nothing"},
        {R"({"name": "d.dat", "u32": [-1]})", "unsigned 32-bit"},
        {R"({"name": "d.dat", "u32": [1], "lines": ["x"]})", "more than one source"},
        {R"({"name": "a.png", "image": {"draw": "icon", "shape": "moon"}})", "clock or star"},
        {R"({"name": "s.lvl", "series_level": {"mode": "Chess", "number": 1}})", "\"Chess\""},
        {R"({"name": "s.lvl", "series_level": {"mode": "Arcade", "number": 61}})", "not 61"},
        {R"({"name": "s.lvl", "series_level": {"mode": "Puzzle", "number": 0}})", "not 0"},
        {R"({"name": "s.lvl", "series_level": {"number": 3}})", "\"mode\""},
        // The fixture holds none of the level's objects: the first one the level names.
        {R"({"name": "s.lvl", "series_level": {"mode": "Strategy", "number": 1}})",
         "s_Level01.lvl names \"Field.god\""},
        {R"({"name": "s.dat", "series_table": "Puzzle"})", "no level table"},
        {R"({"name": "p.msg", "series_text": {"puzzle_name": 1, "puzzle_hint": 1}})", "one of"},
        {R"({"name": "p.msg", "series_text": {"object": 99}})", "no featured object 99"},
        {R"({"name": "p.msg", "series_text": {"puzzle_hint": 70}})", "not 70"},
        {R"({"name": "p.pth", "path": {"points": [[0, 0]]}})", "at least two"},
        {R"({"name": "p.pth", "path": {"points": [[0, 0], [1, 2, 3]]}})", "[x, y] pairs"},
        {R"({"name": "p.pth", "path": {"points": [[0, 0], ["a", 1]]}})", "must be a number"},
    };
    for (const auto& c : cases) {
        const std::string json = std::string(R"({"engine_ids": false, "groups": [{"name": "G",
            "type": 1, "entries": [{"name": "a.png", "string": "x"}, )") + c.entries + "]}]}";
        try {
            content::ParseDescription(json, "/nonexistent");
            ADD_FAILURE() << "accepted: " << c.entries;
        } catch (const content::ContentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << e.what() << " (expected " << c.reason << ")";
        }
    }
}

// A described path reads back through the engine's reader with its points, in order, and a
// length that follows them.
TEST(DemoContent, APathSourceHoldsItsPointsInOrder) {
    const std::string json = R"({"engine_ids": false, "groups": [{"name": "Paths", "type": 1,
        "entries": [{"name": "Drift.pth", "path": {"points": [[0, 0], [-40, -10], [-90, 5]]}}]}]})";
    const content::Description d = content::ParseDescription(json, "/nonexistent");
    const std::string& bytes = d.content.Groups().at(0).entries.at(0).bytes;
    CRV_Path path;
    ASSERT_TRUE(path.Load({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    const float want[3][2] = {{0, 0}, {-40, -10}, {-90, 5}};
    ASSERT_EQ(path.Nodes().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(path.Nodes()[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(path.Nodes()[i].y, want[i][1]) << i;
    }
    const float chords = std::hypot(40.0f, 10.0f) + std::hypot(50.0f, 15.0f);
    EXPECT_GE(path.GetTotalLength(), chords * 0.999f);
    EXPECT_LE(path.GetTotalLength(), chords * 1.2f);
}

// The signs beside the level's bars: round pictures on a clear ground, the clock and the star
// unlike each other.
TEST(DemoContent, TheBarSignsAreTwoDifferentIcons) {
    const plat::Image clock = Picture("ClockIcon.png"), star = Picture("StarIcon.png");
    ASSERT_EQ(clock.width, 64u);
    ASSERT_EQ(star.width, 64u);
    for (const plat::Image* icon : {&clock, &star}) {
        EXPECT_EQ(icon->At(0, 0) >> 24, 0u) << "a corner is clear";
        EXPECT_EQ(icon->At(32, 32) >> 24, 0xFFu) << "the middle is solid";
    }
    size_t differ = 0;
    for (size_t i = 0; i < clock.pixels.size(); ++i)
        differ += clock.pixels[i] != star.pixels[i];
    EXPECT_GT(differ, clock.pixels.size() / 3);
}

// The name editor takes letters while the name and its caret are narrower than the box, so a
// name can end one glyph past it. The longest name it takes fits the editor's field, the player
// list (in both its fonts) and the name column of every hall of fame.
TEST(DemoContent, TheLongestNameTheEditorTakesFitsWhereverANameIsShown) {
    const content::Content& c = Demo().content;
    auto font = [&](ResourceID id) {
        const content::Entry* e = id == RV_NONE_ID ? nullptr
                                                   : &c.GetGroup(int(GroupOfID(id))).entries[EntryOfID(id)];
        std::optional<content::FontMetrics> metrics;
        if (e)
            metrics = content::ReadFontMetrics(e->bytes);
        return metrics;
    };
    auto layout = [&](const char* name) {
        const content::Entry* e = Find(c, name);
        return e ? content::ReadFormLayout(e->bytes) : std::nullopt;
    };
    // What can be typed: the printable ASCII keys.
    constexpr int kFirstKey = 32, kLastKey = 126;
    const auto editor = layout("EditName.frm");
    ASSERT_TRUE(editor && !editor->children.empty());
    const content::FormChild& edit = editor->children[0];
    ASSERT_EQ(edit.type, uint32_t(CT_EDIT_BOX)) << "the name editor's first control edits";
    const auto typed = font(edit.Word(CRV_EditBox::W_FONT));
    ASSERT_TRUE(typed);
    int widest = 0;
    for (int k = kFirstKey; k <= kLastKey; ++k)
        widest = std::max(widest, typed->advance[size_t(k)]);
    // Before its last letter the name and the caret were narrower than the box.
    const int before = edit.width - 1 - typed->Width("|");
    // The field drawn in the editor's picture, and the room the text keeps from its edges.
    constexpr int kFieldLeft = 30, kFieldRight = 470, kRoom = 6;
    EXPECT_GE(edit.x, kFieldLeft + kRoom) << "the typed text starts inside the field";
    EXPECT_LE(edit.x + before + widest + typed->Width("|"), kFieldRight - kRoom)
        << "the longest name and its caret stay in the field";

    // The widest the same name can be in another font: each letter at most as much wider as the
    // most widened letter.
    auto longest = [&](const content::FontMetrics& other) {
        double ratio = 0;
        int otherWidest = 0;
        for (int k = kFirstKey; k <= kLastKey; ++k) {
            if (typed->advance[size_t(k)] > 0)
                ratio = std::max(ratio, double(other.advance[size_t(k)]) / typed->advance[size_t(k)]);
            otherWidest = std::max(otherWidest, other.advance[size_t(k)]);
        }
        return int(std::ceil(ratio * before)) + otherWidest;
    };
    const auto players = layout("Autorization.frm");
    ASSERT_TRUE(players);
    int lists = 0;
    for (const content::FormChild& list : players->children) {
        if (list.type != uint32_t(CT_LIST_BOX))
            continue;
        ++lists;
        for (int word : {int(CRV_ListBox::W_NORMAL_FONT), int(CRV_ListBox::W_SELECTED_FONT)}) {
            const auto f = font(list.Word(size_t(word)));
            ASSERT_TRUE(f);
            EXPECT_LE(longest(*f), list.width) << "the player list";
        }
    }
    EXPECT_EQ(lists, 1);
    for (const char* hall : {"StrategyHallofFame.frm", "ArcadeHallofFame.frm", "PuzzleHallofFame.frm"}) {
        SCOPED_TRACE(hall);
        const auto form = layout(hall);
        ASSERT_TRUE(form);
        int names = 0;
        for (const content::FormChild& label : form->children) {
            if (label.type != uint32_t(CT_STRING_LABEL))
                continue;
            ++names;
            const auto f = font(label.Word(CRV_StringLabel::W_FONT));
            ASSERT_TRUE(f);
            EXPECT_LE(longest(*f), label.width) << "the name column at " << label.y;
        }
        EXPECT_EQ(names, 10) << "a name on each row";
    }
}

// A button's picture holds its frames in the order the control shows them: under the mouse it
// lights up, pressed it darkens, so hover and press never look the other way round.
TEST(DemoContent, ButtonFramesLightUnderTheMouseAndDarkenWhenPressed) {
    constexpr uint32_t kFrames = 4;
    for (const char* name : {"Button.png", "SmallButton.png", "SliderThumb.png"}) {
        SCOPED_TRACE(name);
        const plat::Image sheet = Picture(name);
        ASSERT_GT(sheet.width, 0u);
        const uint32_t w = sheet.width / kFrames;
        // The mean brightness of a frame's middle row.
        auto brightness = [&](int32_t frame) {
            uint64_t sum = 0;
            const uint32_t y = sheet.height / 2;
            for (uint32_t x = uint32_t(frame) * w + w / 4; x < uint32_t(frame) * w + 3 * w / 4; ++x) {
                const uint32_t p = sheet.At(x, y);
                sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            }
            return sum;
        };
        const uint64_t normal = brightness(CRV_Button::FRAME_NORMAL);
        EXPECT_GT(brightness(CRV_Button::FRAME_HOVER), normal);
        EXPECT_LT(brightness(CRV_Button::FRAME_PRESSED), normal);
    }
}

// A slider's value, drawn beside its track, keeps clear of the knob at the top of its range,
// where it is widest.
TEST(DemoContent, ASlidersValueKeepsClearOfItsKnob) {
    // The widest value a volume shows, and the room a player needs to see the two apart.
    constexpr const char* kWidestValue = "100";
    constexpr int kClearance = 8;
    const content::Entry* options = Find(Demo().content, "OptionsForm.frm");
    ASSERT_NE(options, nullptr);
    const auto form = content::ReadFormLayout(options->bytes);
    ASSERT_TRUE(form);
    int pairs = 0;
    for (const content::FormChild& slider : form->children) {
        if (slider.type != uint32_t(CT_SLIDER))
            continue;
        for (const content::FormChild& number : form->children) {
            if (number.type != uint32_t(CT_NUMBER_LABEL) ||
                number.Word(CRV_NumberLabel::W_VALUE_VAR) != slider.Word(CRV_Slider::W_VALUE_VAR))
                continue;
            SCOPED_TRACE("the slider at y " + std::to_string(slider.y));
            ++pairs;
            const ResourceID fontID = ResourceID(number.Word(CRV_NumberLabel::W_FONT));
            const content::Entry* fontEntry =
                fontID == RV_NONE_ID ? nullptr
                                     : &Demo().content.GetGroup(int(GroupOfID(fontID))).entries[EntryOfID(fontID)];
            ASSERT_NE(fontEntry, nullptr);
            const auto font = content::ReadFontMetrics(fontEntry->bytes);
            ASSERT_TRUE(font);
            const int width = font->Width(kWidestValue);
            const bool rightAligned = number.record[CRV_NumberLabel::W_BYTES * 4 + 2] != 0;
            const int textLeft = rightAligned ? number.x + number.width - width : number.x;
            const int knobRight = int32_t(slider.Word(CRV_Slider::W_MAXIMUM)) + slider.width;
            EXPECT_GE(textLeft - knobRight, kClearance);
            EXPECT_LE(width, number.width);
        }
    }
    EXPECT_EQ(pairs, 2) << "the sound and music volumes show their values";
}
