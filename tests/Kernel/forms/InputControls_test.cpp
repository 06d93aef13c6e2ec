// Edit box, list box, slider, number label and animated picture: key scripts, the list's rows and
// trims, the slider's mapping, number texts and frame cycling.
#include <gtest/gtest.h>

#include <algorithm>

#include "Kernel/forms/RV_InputControls.h"
#include "Kernel/forms/RV_Labels.h"
#include "tests/Kernel/forms/FormTestSupport.h"

using namespace formtest;

namespace {

// A bound-ready form on a started host, with a font whose lines are 20 pixels high. Controls are
// added through Add and the test binds the form itself, after it has set the words that binding
// reads.
struct InputRig {
    FormContent fc;
    std::unique_ptr<FormHost> host;
    LogTable table{fc};
    std::unique_ptr<CRV_Form> form;
    std::unique_ptr<CRV_Font> font = MetricFont();

    InputRig() {
        host = std::make_unique<FormHost>(fc.c, true);
        host->Start(&table);
        form = std::make_unique<CRV_Form>(nullptr, &host->input, host.get());
    }
    // Creates a control of the given type code, stores the (word index, value) pairs and hands it
    // to the form. The returned pointer is borrowed: moving the owner into the form does not move
    // the control. The cast is unchecked, so T must be the class that the type code creates.
    template <typename T> T* Add(uint32_t type, std::initializer_list<std::pair<int, ResourceID>> words) {
        auto c = form->CreateControl(type);
        for (auto [w, v] : words)
            c->SetBlockWord(w, v);
        T* t = static_cast<T*>(c.get());
        form->AddChild(std::move(c));
        return t;
    }
};

} // namespace

// Plays key scripts against a string variable that starts as "old". Enter stores the text without
// its leading spaces and runs Cmd0; with nothing but spaces it is refused, so Update returns
// false, no command runs and the editing goes on. Escape leaves the variable alone and runs Cmd1.
// Keys pressed in one update are taken in ascending code order, so b and a give "ab". Each script
// needs one result per frame.
TEST(EditBox, KeyScripts) {
    struct Case {
        const char* name;
        uint32_t capacity;
        std::vector<std::vector<int>> frames; // the keys down in each update
        std::vector<bool> results;
        std::string bound;
        std::vector<std::string> log;
        bool editing;
    };
    const std::vector<int> kEnter{13}, kEscape{27};
    const Case cases[] = {
        {"three spaces and Enter: refused", 128, {{' '}, {' '}, {' '}, kEnter},
         {true, true, true, false}, "old", {}, true},
        {"two spaces and a name", 128, {{' '}, {' '}, {'a'}, {'b'}, kEnter},
         {true, true, true, true, true}, "ab", {"Cmd0"}, false},
        {"Escape keeps the old string", 128, {{'x'}, kEscape}, {true, true}, "old", {"Cmd1"}, false},
        {"two letters in one frame, ascending", 128, {{'b', 'a'}, kEnter}, {true, true}, "ab",
         {"Cmd0"}, false},
        {"backspace on empty", 128, {{8}, {8}, {'q'}, kEnter}, {true, true, true, true}, "q",
         {"Cmd0"}, false},
        {"backspace removes the last", 128, {{'a'}, {'b'}, {8}, kEnter}, {true, true, true, true},
         "a", {"Cmd0"}, false},
        {"the first and last printable letters", 128, {{'a'}, {' '}, {'~'}, kEnter},
         {true, true, true, true}, "a ~", {"Cmd0"}, false},
        {"a short variable stops the typing", 4, {{'a'}, {'b'}, {'c'}, {'d'}, {'e'}, kEnter},
         {true, true, true, true, true, true}, "abc", {"Cmd0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        std::vector<char> var(c.capacity, 0);
        // "old" and its terminator fill exactly 4 bytes, the smallest capacity in the table. In
        // that case a, b and c are taken, and d and e are dropped without an error, because the
        // last byte is kept for the terminator.
        std::strcpy(var.data(), c.capacity > 3 ? "old" : "");
        rig.host->variables.SetString(rig.fc.Var("Name"), var.data(), c.capacity);
        // The variable is registered before Bind, which looks it up by its ID. The box is made
        // 4000 wide, which leaves the capacity as the limit that the short case tests.
        auto* e = rig.Add<CRV_EditBox>(CT_EDIT_BOX, {{CRV_EditBox::W_STRING_VAR, rig.fc.Var("Name")},
                                                     {CRV_EditBox::W_ENTER_KEY, rig.fc.Cmd(0)},
                                                     {CRV_EditBox::W_ESCAPE_KEY, rig.fc.Cmd(1)}});
        *e->GetWidth() = 4000;
        rig.form->Bind(rig.host->commands.get());
        e->m_pFont = rig.font.get();
        // Editing starts with the variable's current text, so without the clearing below the first
        // case would append its letters to "old".
        e->StartEditing();
        std::memset(e->m_szEditText, 0, sizeof e->m_szEditText); // start from an empty text
        for (size_t i = 0; i < c.frames.size(); ++i) {
            for (int k : c.frames[i])
                rig.host->input.SetKey(k, 1);
            EXPECT_EQ(e->Update(16), bool(c.results[i])) << "frame " << i;
            // Without this the keys of one frame would still be down in the next, and the scripts
            // would type them again.
            rig.host->input.ClearKeys();
        }
        EXPECT_STREQ(var.data(), c.bound.c_str());
        EXPECT_EQ(rig.table.log, c.log);
        EXPECT_EQ(e->m_bEditing, c.editing);
    }
}

// The variable is declared as 128 bytes inside a 144-byte array whose last 16 bytes are filled
// with G. Storing a 600-character text must cut it to 127 characters and a terminator, and leave
// every guard byte as it was.
TEST(EditBox, AnEntryOf600CharactersStaysInsideA128ByteVariable) {
    InputRig rig;
    char guarded[128 + 16];
    std::memset(guarded, 'G', sizeof guarded);
    std::strcpy(guarded, "old");
    rig.host->variables.SetString(rig.fc.Var("Name"), guarded, 128);
    auto* e = rig.Add<CRV_EditBox>(CT_EDIT_BOX, {{CRV_EditBox::W_STRING_VAR, rig.fc.Var("Name")}});
    *e->GetWidth() = 1 << 30;
    rig.form->Bind(rig.host->commands.get());
    e->m_pFont = rig.font.get();
    e->StartEditing();
    // The buffer filled behind the box's back, as a narrow font would let it.
    std::memset(e->m_szEditText, 'n', 600);
    e->m_szEditText[600] = 0;
    rig.host->input.SetKey(13, 1);
    e->Update(16);
    EXPECT_EQ(std::strlen(guarded), 127u);
    for (size_t i = 128; i < sizeof guarded; ++i)
        ASSERT_EQ(guarded[i], 'G') << i;
}

TEST(EditBox, TheCaretBlinksEvery250Ms) {
    InputRig rig;
    auto* e = rig.Add<CRV_EditBox>(CT_EDIT_BOX, {{CRV_EditBox::W_STRING_VAR, rig.fc.Var("Name")}});
    rig.form->Bind(rig.host->commands.get());
    // Starts the editing through the command handler rather than the method, so the built-in
    // command is covered as well.
    rig.host->commands->GetHandler(BC_START_EDIT)(e);
    e->Update(16);
    EXPECT_STREQ(e->m_szEditText, "old|");
    // The loop makes 15 updates, 240 ms after the first one, so the caret still shows. The two
    // updates after it bring this to 272 ms, past the 250 at which it disappears.
    for (int t = 16; t < 250; t += 16)
        e->Update(16);
    EXPECT_STREQ(e->m_szEditText, "old|");
    e->Update(16);
    e->Update(16);
    EXPECT_STREQ(e->m_szEditText, "old");
}

TEST(ListBox, DrawsRows1To6WithTrims) {
    InputRig rig;
    rig.host->values.SetRows({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"});
    auto* l = rig.Add<CRV_ListBox>(CT_LIST_BOX, {{CRV_ListBox::W_LIST_VAR, rig.fc.Var("List")},
                                                 {CRV_ListBox::W_SCROLL_VAR, rig.fc.Var("Scroll")},
                                                 {CRV_ListBox::W_START_VAR, rig.fc.Var("Start")},
                                                 {CRV_ListBox::W_END_VAR, rig.fc.Var("End")}});
    *l->GetWidth() = 200;
    *l->GetHeight() = 100;
    l->SetPosition({10, 50, 0});
    rig.form->Bind(rig.host->commands.get());
    l->m_pNormalFont = rig.font.get();
    l->Bind(rig.host->commands.get()); // ends need the font
    l->m_pNormalFont = rig.font.get();
    // Fonts are metric only: give them a texture so their glyphs reach the device.
    FakeGraphics g;
    g.AddTexture(1, {{128, 320}}, 1);
    rig.font->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 1);
    rig.font->BuildFrames(&g);
    l->Bind(rig.host->commands.get());
    l->m_pNormalFont = rig.font.get();
    rig.host->values.end = 0;
    // Bind sets the font pointer from the list's font word, which names none here, so the font
    // assigned just above is lost and the end stays as it was. This is why the tests assign their
    // fonts after binding.
    l->Bind(rig.host->commands.get());
    EXPECT_EQ(rig.host->values.end, 0) << "without a font no end is computed";
    l->m_pNormalFont = rig.font.get();

    struct Case {
        int32_t scroll;
        std::vector<std::tuple<float, int32_t, int32_t>> rows; // y, source top, source height
    };
    // Row i's glyphs ("r", digit) come from atlas rows 7 ('r' = 0x72) and 3 (digits).
    const Case cases[] = {
        {30, {{50, 150, 10}, {60, 140, 20}, {80, 140, 20}, {100, 140, 20}, {120, 140, 20}, {140, 140, 10}}},
        {-38, {{50, 140, 20}, {70, 140, 20}, {90, 140, 20}, {110, 140, 20}, {130, 140, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll);
        // An end of 100 keeps the scroll of 30 within its range, so the rows are drawn at the
        // offsets in the table.
        rig.host->values.end = 100;
        rig.host->values.scroll = c.scroll;
        rig.host->device.ClearRecords();
        l->Draw();
        // Two glyphs per row: take the 'r' of each.
        const auto& sprites = rig.host->device.sprites;
        ASSERT_EQ(sprites.size(), 2 * c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            // Each row's text is a letter and a digit, so the sprites come in pairs and the even
            // ones are the letters.
            const auto& s = sprites[2 * i].sprite;
            EXPECT_FLOAT_EQ(s.translation.y, std::get<0>(c.rows[i]));
            EXPECT_EQ(s.src.top, std::get<1>(c.rows[i]));
            EXPECT_EQ(s.src.Height(), std::get<2>(c.rows[i]));
        }
    }
}

// The row is (pointer y - 50 + scroll) / 20. With scroll 30 and y 55 that is 35 / 20, row 1; with
// y 149 and no scroll it is 99 / 20, row 4. An index past the last row falls back to row 0, and an
// empty list gives -1. A scroll of -40 counts as 0, so y 55 gives row 0.
TEST(ListBox, SelectionOnReleaseAndBindEnd) {
    struct Case {
        std::vector<std::string> rows;
        int32_t scroll, pointerY;
        int32_t selected;
    };
    const Case cases[] = {
        {{"a", "b", "c", "d", "e", "f"}, 30, 55, 1},  // 5 pixels below the top
        {{"a", "b", "c", "d", "e", "f"}, 0, 149, 4},
        {{"a", "b"}, 0, 149, 0},                       // below the rows: row 0
        {{"a", "b"}, 0, 95, 0},                        // the row just below the last: row 0
        {{}, 0, 55, -1},                               // an empty list selects nothing
        {{"a", "b", "c", "d", "e", "f"}, -40, 55, 0},  // the scroll is kept at 0 or more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.size() * 1000 + c.pointerY);
        InputRig rig;
        rig.host->values.SetRows(c.rows);
        auto* l = rig.Add<CRV_ListBox>(
            CT_LIST_BOX, {{CRV_ListBox::W_LIST_VAR, rig.fc.Var("List")},
                          {CRV_ListBox::W_SCROLL_VAR, rig.fc.Var("Scroll")},
                          {CRV_ListBox::W_START_VAR, rig.fc.Var("Start")},
                          {CRV_ListBox::W_END_VAR, rig.fc.Var("End")},
                          {CRV_Control::W_CLICK_COMMAND, BC_SELECT_PLAYER}});
        l->SetPosition({10, 50, 0});
        *l->GetHeight() = 100;
        // The hit rect is relative to the list's position: the pointer at y 149 lies at 99 within
        // it, just inside the bottom of 100.
        for (int i = 0; i < 4; ++i)
            l->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 200, 100}[size_t(i)]);
        rig.form->Bind(rig.host->commands.get());
        l->m_pNormalFont = rig.font.get();
        // The large end lets a scroll of 30 stand, although six rows in this box would only scroll
        // by 20. It is set after Bind, which may compute an end of its own.
        rig.host->values.end = 1000;
        rig.host->values.scroll = c.scroll;
        // Six players cover every row index in the table, so the selected row can be read back as
        // the current player.
        rig.host->players = 6;
        rig.host->Mouse(20, 60, false);
        l->Update(16);
        EXPECT_EQ(l->m_nSelected, -1) << "the pointer passing over a row selects nothing";
        // The selection needs a press and then a release over the list; the first step only puts
        // the pointer in place with the button up.
        for (bool down : {false, true, false}) {
            rig.host->Mouse(20, c.pointerY, down);
            l->Update(16);
        }
        EXPECT_EQ(l->m_nSelected, c.selected);
        // The click command copies the list's selection into the current player. If it ran before
        // the selection was made, the old value of -1 would show up here.
        EXPECT_EQ(rig.host->currentPlayer, c.selected) << "the click ran after the selection";
    }
}

// A double click on a row runs the list's double-click command once, after the selection; the
// updates after it run it no more, and two slow clicks run it never.
TEST(ListBox, ADoubleClickRunsItsCommandOnce) {
    // The same two clicks are played with a gap of 100 and then 600 ms before the second press.
    // Only the short gap counts as a double click.
    for (float gap : {100.0f, 600.0f}) {
        SCOPED_TRACE(gap);
        InputRig rig;
        rig.host->values.SetRows({"a", "b", "c"});
        auto* l = rig.Add<CRV_ListBox>(CT_LIST_BOX, {{CRV_ListBox::W_LIST_VAR, rig.fc.Var("List")},
                                                     {CRV_ListBox::W_DOUBLE_CLICK, rig.fc.Cmd(5)}});
        l->SetPosition({10, 50, 0});
        *l->GetHeight() = 100;
        for (int i = 0; i < 4; ++i)
            l->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 200, 100}[size_t(i)]);
        rig.form->Bind(rig.host->commands.get());
        l->m_pNormalFont = rig.font.get();
        // -2 is no possible selection, so it would show that the command never ran. The hook
        // records the selection at the moment the command runs, which proves the order and not
        // just the final state.
        int32_t selectedAtCommand = -2;
        rig.table.hooks[5] = [&](CRV_Control*) { selectedAtCommand = l->m_nSelected; };
        const std::pair<bool, float> steps[] = {{false, 16}, {true, 16}, {false, 16},
                                                {true, gap}, {false, 16}, {false, 16},
                                                {false, 16}};
        for (auto [down, dt] : steps) {
            // (75 - 50) / 20 gives row 1.
            rig.host->Mouse(20, 75, down); // the second row
            ASSERT_TRUE(l->Update(dt));
        }
        // The 450 only tells the two gaps of this test apart.
        const bool dbl = gap < 450;
        EXPECT_EQ(std::count(rig.table.log.begin(), rig.table.log.end(), "Cmd5"), dbl ? 1 : 0);
        if (dbl) {
            EXPECT_EQ(selectedAtCommand, 1);
        }
    }
}

// The thumb moves between minimum and maximum in pixels, the value between low and high. Dragging
// to 250 gives (250 - 100) / 200 x 100 = 75, and an idle value of 50 puts the thumb at 100 + 50 /
// 100 x 200 = 200. Drags outside the ends are clamped. A span of zero counts as 1: equal ends put
// value 7 at 100 + 7 / 100 = 100.07, and equal limits of 5 put value 6 at 100 + 1 x 200 = 300.
TEST(Slider, MappingTable) {
    // Marks a case without a drag, where Update places the thumb from the bound value instead of
    // setting the value from the pointer. No drag position in the table comes near it.
    constexpr int32_t kIdle = INT32_MIN;
    struct Case {
        const char* name;
        bool vertical;
        int32_t minimum, maximum, low, high;
        int32_t dragTo; // pointer position along the axis; kIdle: no drag
        int32_t value;  // idle: the bound value
        float position;
        int32_t expectedValue;
    };
    const Case cases[] = {
        {"horizontal drag to 250", false, 100, 300, 0, 100, 250, 0, 250, 75},
        {"idle value 50", false, 100, 300, 0, 100, kIdle, 50, 200, 50},
        {"vertical drag past the maximum", true, 100, 300, 0, 100, 900, 0, 300, 100},
        {"drag below the minimum", false, 100, 300, 10, 20, -50, 0, 100, 10},
        {"equal ends divide by 1", false, 100, 100, 0, 100, kIdle, 7, 100.07f, 7},
        {"equal limits divide by 1", false, 100, 300, 5, 5, kIdle, 6, 300, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        rig.host->values.low = c.low;
        rig.host->values.high = c.high;
        rig.host->values.value = c.value;
        auto* s = rig.Add<CRV_Slider>(CT_SLIDER, {{CRV_Slider::W_VALUE_VAR, rig.fc.Var("Value")},
                                                 {CRV_Slider::W_LOW_VAR, rig.fc.Var("Low")},
                                                 {CRV_Slider::W_HIGH_VAR, rig.fc.Var("High")},
                                                 {CRV_Control::W_PRESS_COMMAND, BC_START_SLIDER_DRAG}});
        s->SetBlockWord(CRV_Slider::W_VERTICAL, c.vertical ? 1 : 0);
        s->SetBlockInt(CRV_Slider::W_MINIMUM, c.minimum);
        s->SetBlockInt(CRV_Slider::W_MAXIMUM, c.maximum);
        rig.form->Bind(rig.host->commands.get());
        const int axis = c.vertical ? 1 : 0;
        auto along = [&](int32_t p) { return c.vertical ? std::pair{0, p} : std::pair{p, 0}; };
        if (c.dragTo != kIdle) {
            // Thumb at the minimum; press it at (min, min) and drag.
            s->SetBlockFloat(CRV_DataObject::W_POSITION + axis, float(c.minimum));
            // The value has to agree with the thumb's place, since an update without a drag moves
            // the thumb to wherever the value says.
            rig.host->values.value = c.low;
            s->SetBlockInt(CRV_Control::W_HIT_RECT + 2, 20);
            s->SetBlockInt(CRV_Control::W_HIT_RECT + 3, 20);
            s->SetPosition({float(c.minimum), float(c.minimum), 0});
            // The pointer first enters with the button up, so that the next update sees a fresh
            // press and runs the command that starts the drag.
            rig.host->Mouse(c.minimum + 1, c.minimum + 1, false);
            s->Update(16);
            rig.host->Mouse(c.minimum + 1, c.minimum + 1, true);
            s->Update(16);
            ASSERT_TRUE(s->m_bDragging);
            // The thumb was grabbed one pixel from its corner and keeps that offset, so the
            // pointer goes to dragTo + 1 for the thumb to arrive at dragTo.
            auto [x, y] = along(c.dragTo + 1);
            rig.host->Mouse(c.vertical ? c.minimum + 1 : x, c.vertical ? y : c.minimum + 1, true);
        }
        s->Update(16);
        EXPECT_FLOAT_EQ(s->GetBlockFloat(CRV_DataObject::W_POSITION + axis), c.position);
        EXPECT_EQ(rig.host->values.value, c.expectedValue);
    }
}

// The high limit is left out. Without both limits there is no range to map the value to, so the
// value is not bound at all, and an update still succeeds without touching it.
TEST(Slider, AValueWithoutBothLimitsStaysUnbound) {
    InputRig rig;
    auto* s = rig.Add<CRV_Slider>(CT_SLIDER, {{CRV_Slider::W_VALUE_VAR, rig.fc.Var("Value")},
                                             {CRV_Slider::W_LOW_VAR, rig.fc.Var("Low")}});
    rig.form->Bind(rig.host->commands.get());
    EXPECT_EQ(s->m_pValueVar, nullptr);
    EXPECT_TRUE(s->Update(16));
}

// The digit count is the full width of a padded number, sign included: -5 at width 3 becomes
// "-05". Longer numbers are never cut. INT32_MIN is the edge case, since its magnitude does not
// fit in an int32_t.
TEST(NumberLabel, Texts) {
    const struct {
        int32_t value;
        uint8_t digits;
        bool pad;
        const char* text;
    } cases[] = {{7, 3, true, "007"},          {7, 3, false, "7"},
                 {1234, 3, true, "1234"},      {-5, 3, true, "-05"},
                 {INT32_MIN, 255, false, "-2147483648"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CRV_NumberLabel::FormatNumber(c.value, c.digits, c.pad), c.text);
    }
    const std::string wide = CRV_NumberLabel::FormatNumber(INT32_MIN, 255, true);
    // The widest request possible in a uint8_t: the 255 characters have to end in all ten digits
    // of the magnitude.
    EXPECT_EQ(wide.size(), 255u);
    EXPECT_EQ(wide.substr(wide.size() - 10), "2147483648");
}

TEST(AnimatedPicture, FrameCycling) {
    struct Case {
        float speed;
        std::vector<std::pair<float, int32_t>> steps; // dt, shown frame
    };
    const Case cases[] = {
        {0.01f, {{150, 1}, {100, 2}, {100, 3}, {10, 0}, {150, 1}}}, // 1.5 shows 1; past 3.5 wraps
        {-0.01f, {{60, 3}}},                                      // -0.6 wraps to 3.5
        {0.5f, {{7, 3}}}, // exactly 3.5 rounds to 4: the last frame shows, never one past it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        CRV_AnimatedPicture p(nullptr, nullptr);
        p.SetBlockFloat(CRV_AnimatedPicture::W_SPEED, c.speed);
        *p.GetFrameCount() = 4;
        for (auto [dt, frame] : c.steps) {
            p.Update(dt);
            EXPECT_EQ(p.m_nFrame, frame) << p.m_fFramePos;
        }
    }
    // A sheet of zero columns or rows counts as one of each.
    CRV_AnimatedPicture p(nullptr, nullptr);
    FakeGraphics g;
    g.AddTexture(5, {{64, 64}}, 1);
    p.SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 5);
    p.SetBlockInt(CRV_AnimatedPicture::W_COLUMNS, 0);
    p.SetBlockInt(CRV_AnimatedPicture::W_ROWS, -3);
    *p.GetFrameCount() = 2;
    // With both counts taken as 1 a frame is as wide as the whole 64-pixel sheet. The number of
    // rects follows the frame count of 2, not the size of the grid.
    p.BuildFrames(&g);
    ASSERT_EQ(p.GetFrameRects().size(), 2u);
    EXPECT_EQ(p.GetFrameRects()[0].Width(), 64);
}

// A wheel step of -1 adds 4 to the scroll and a step of 1 takes 4 away, held between the start and
// end variables: 98 stops at 100 and 2 stops at 0.
TEST(ListBox, TheWheelScrollsWhileThePointerIsOverTheList) {
    struct Case {
        const char* name;
        int32_t wheel, scroll, expected;
    };
    // The rows can scroll from 0 to 100, 4 pixels a wheel step.
    const Case cases[] = {
        {"down", -1, 10, 14},      {"down at the end", -1, 98, 100},
        {"up", 1, 10, 6},          {"up at the start", 1, 2, 0},
        {"no wheel stays put", 0, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        rig.host->values.SetRows({"a", "b", "c", "d", "e", "f", "g", "h"});
        auto* l = rig.Add<CRV_ListBox>(CT_LIST_BOX, {{CRV_ListBox::W_LIST_VAR, rig.fc.Var("List")},
                                                     {CRV_ListBox::W_SCROLL_VAR, rig.fc.Var("Scroll")},
                                                     {CRV_ListBox::W_START_VAR, rig.fc.Var("Start")},
                                                     {CRV_ListBox::W_END_VAR, rig.fc.Var("End")}});
        for (int i = 0; i < 4; ++i)
            l->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 200, 100}[size_t(i)]);
        rig.form->Bind(rig.host->commands.get());
        // The limits are set after Bind, so nothing that binding computes can replace them.
        rig.host->values.start = 0;
        rig.host->values.end = 100;
        rig.host->values.scroll = c.scroll;
        rig.host->Mouse(20, 20, false);
        l->Update(16); // the pointer comes over the list
        rig.host->input.SetWheel(c.wheel);
        l->Update(16);
        EXPECT_EQ(rig.host->values.scroll, c.expected);
        // Away from the list the wheel does nothing.
        rig.host->Mouse(500, 500, false);
        // This update lets the list notice that the pointer has left, before a new wheel step
        // arrives.
        l->Update(16);
        rig.host->input.SetWheel(-1);
        l->Update(16);
        EXPECT_EQ(rig.host->values.scroll, c.expected);
    }
}

// A list box bound with its font from the font server: the wheel scrolls it down until its last
// row shows at the bottom of the box (8 rows of 20 pixels in a box 100 high: 60), and no further.
TEST(ListBox, BoundWithItsFontTheWheelReachesTheLastRow) {
    FormContent fc;
    const ResourceID font = AddMetricFont(fc);
    FormHost host(fc.c, true);
    CRV_FontServer fonts(host.servers.get());
    // The font server has to be in place before the host starts and the form is bound, since Bind
    // gets the list's font through it.
    host.fontServer = &fonts;
    host.Start();
    CRV_Form form(nullptr, &host.input, &host);
    auto c = form.CreateControl(CT_LIST_BOX);
    for (auto [w, v] : {std::pair{int(CRV_ListBox::W_LIST_VAR), fc.Var("List")},
                        {int(CRV_ListBox::W_NORMAL_FONT), font},
                        {int(CRV_ListBox::W_SCROLL_VAR), fc.Var("Scroll")},
                        {int(CRV_ListBox::W_START_VAR), fc.Var("Start")},
                        {int(CRV_ListBox::W_END_VAR), fc.Var("End")}})
        c->SetBlockWord(w, v);
    *c->GetWidth() = 200;
    *c->GetHeight() = 100;
    for (int i = 0; i < 4; ++i)
        c->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 200, 100}[size_t(i)]);
    CRV_Control* list = c.get();
    form.AddChild(std::move(c));
    host.values.SetRows({"a", "b", "c", "d", "e", "f", "g", "h"});
    // Bind must replace this end by 8 x 20 - 100 = 60. The rows are filled in first, because the
    // end is worked out from their number at that moment.
    host.values.end = 1000;
    form.Bind(host.commands.get());
    host.Mouse(20, 20, false);
    list->Update(16); // the pointer comes over the list
    // Twenty steps of 4 pixels would reach 80, so stopping at 60 is the work of the computed end.
    for (int i = 0; i < 20; ++i) {
        host.input.SetWheel(-1);
        list->Update(16);
    }
    EXPECT_EQ(host.values.scroll, 60);
}

// A list box whose font is missing (a wrong name in its form) takes a click without selecting
// anything and draws no rows.
TEST(ListBox, WithoutAFontAClickSelectsNothing) {
    InputRig rig;
    rig.host->values.SetRows({"a", "b"});
    auto* l = rig.Add<CRV_ListBox>(CT_LIST_BOX, {{CRV_ListBox::W_LIST_VAR, rig.fc.Var("List")}});
    *l->GetWidth() = 200;
    *l->GetHeight() = 100;
    for (int i = 0; i < 4; ++i)
        l->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 200, 100}[size_t(i)]);
    // No font word is set, so the list is left without a font after this. The row height comes
    // from the font, so no row can be found under the pointer.
    rig.form->Bind(rig.host->commands.get());
    for (bool down : {false, true, false}) {
        rig.host->Mouse(20, 20, down);
        l->Update(16);
    }
    EXPECT_EQ(l->m_nSelected, -1);
    rig.host->device.ClearRecords();
    l->Draw();
    EXPECT_TRUE(rig.host->device.sprites.empty());
}

// Each row holds one letter, so sprite i belongs to row i. With a selected font, row 1 takes that
// font and the selected colour. Without one it falls back to the normal font and the list's own
// green, like the other rows.
TEST(ListBox, TheSelectedRowUsesTheSelectedFontInWhite) {
    for (bool selectedFont : {true, false}) {
        SCOPED_TRACE(selectedFont);
        InputRig rig;
        rig.host->values.SetRows({"a", "b", "c"});
        auto* l = rig.Add<CRV_ListBox>(CT_LIST_BOX, {{CRV_ListBox::W_LIST_VAR, rig.fc.Var("List")}});
        *l->GetWidth() = 200;
        *l->GetHeight() = 100;
        l->SetColour(0xFF00FF00u);
        rig.form->Bind(rig.host->commands.get());
        FakeGraphics g;
        g.AddTexture(1, {{128, 320}}, 1);
        rig.font->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 1);
        rig.font->BuildFrames(&g);
        // Both fonts draw from the same texture, so only the colour of the sprites tells which
        // branch a row took.
        auto selected = MetricFont();
        selected->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 1);
        selected->BuildFrames(&g);
        l->m_pNormalFont = rig.font.get();
        l->m_pSelectedFont = selectedFont ? selected.get() : nullptr;
        l->m_nSelected = 1;
        rig.host->device.ClearRecords();
        l->Draw();
        const auto& sprites = rig.host->device.sprites;
        ASSERT_EQ(sprites.size(), 3u);
        EXPECT_EQ(sprites[0].sprite.color, 0xFF00FF00u);
        EXPECT_EQ(sprites[1].sprite.color, selectedFont ? CRV_ListBox::kSelectedColour : 0xFF00FF00u);
        EXPECT_EQ(sprites[2].sprite.color, 0xFF00FF00u);
    }
}

// Frame 0 is the resting thumb, 1 pressed, 2 under the pointer and 3 disabled; disabled wins even
// with the pointer inside. The steps run on one slider and build on each other: "released" only
// means something after "pressed", so their order matters.
TEST(Slider, FramesFollowThePointerAndTheEnabledFlag) {
    InputRig rig;
    auto* s = rig.Add<CRV_Slider>(CT_SLIDER, {{CRV_Slider::W_VALUE_VAR, rig.fc.Var("Value")},
                                             {CRV_Slider::W_LOW_VAR, rig.fc.Var("Low")},
                                             {CRV_Slider::W_HIGH_VAR, rig.fc.Var("High")},
                                             {CRV_Control::W_ENABLED_VAR, rig.fc.Var("Enabled")}});
    for (int i = 0; i < 4; ++i)
        s->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 20, 20}[size_t(i)]);
    rig.form->Bind(rig.host->commands.get());
    const struct {
        const char* name;
        bool inside, down, enabled;
        int32_t frame;
    } steps[] = {{"outside", false, false, true, 0}, {"over", true, false, true, 2},
                 {"pressed", true, true, true, 1},   {"released", true, false, true, 2},
                 {"disabled", true, false, false, 3}, {"enabled again, away", false, false, true, 0}};
    for (auto st : steps) {
        SCOPED_TRACE(st.name);
        rig.host->values.enabled = st.enabled ? 1 : 0;
        rig.host->Mouse(st.inside ? 5 : 300, st.inside ? 5 : 300, st.down);
        s->Update(16);
        EXPECT_EQ(s->m_nFrame, st.frame);
    }
}

// A slider whose knob is being dragged when a modal form takes the pointer: the drag ends and the
// knob shows its unlit frame; the value stays where the drag left it.
TEST(Slider, LosingThePointerEndsItsDrag) {
    InputRig rig;
    auto* s = rig.Add<CRV_Slider>(CT_SLIDER, {{CRV_Slider::W_VALUE_VAR, rig.fc.Var("Value")},
                                             {CRV_Slider::W_LOW_VAR, rig.fc.Var("Low")},
                                             {CRV_Slider::W_HIGH_VAR, rig.fc.Var("High")}});
    for (int i = 0; i < 4; ++i)
        s->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 20, 20}[size_t(i)]);
    s->SetBlockInt(CRV_Slider::W_MAXIMUM, 100);
    rig.host->values.high = 100;
    rig.form->Bind(rig.host->commands.get());
    rig.host->Mouse(5, 5, false);
    s->Update(16);
    rig.host->Mouse(5, 5, true);
    s->Update(16);
    // No press command is set on this slider, so the drag is started by hand. The pointer is
    // already over the knob with the button down, and the next move drags it 10 pixels to the
    // right.
    ASSERT_TRUE(s->StartDragging());
    rig.host->Mouse(15, 5, true);
    s->Update(16);
    const int32_t dragged = rig.host->values.value;
    EXPECT_GT(dragged, 0);
    // The button is still down at this point, so it is the loss of the pointer, not a release,
    // that ends the drag.
    s->LosePointer();
    EXPECT_FALSE(s->m_bDragging);
    EXPECT_EQ(s->m_nMouseState, MS_OUTSIDE);
    EXPECT_EQ(s->m_nFrame, 0);
    EXPECT_EQ(rig.host->values.value, dragged);
}

// The text is centred in the box, which starts at y 20 and is 40 high: lines of 20 start at 20 +
// (40 - 20) / 2 = 30, and the disabled font's lines of 40 start at 20. The picture needs both the
// enabled state and the background flag.
TEST(EditBox, DrawsItsTextCentredOverItsPictureOnlyWhileEnabled) {
    struct Case {
        const char* name;
        bool enabled, background;
        size_t sprites; // the picture and the three letters of "old"
        float textY;    // the disabled font's lines are 40 high, the normal one's 20
    };
    const Case cases[] = {
        {"enabled with background", true, true, 4, 30},
        {"enabled without", true, false, 3, 30},
        {"disabled: no background, the disabled font", false, true, 3, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputRig rig;
        auto* e = rig.Add<CRV_EditBox>(CT_EDIT_BOX, {{CRV_EditBox::W_STRING_VAR, rig.fc.Var("Name")},
                                                     {CRV_Control::W_ENABLED_VAR, rig.fc.Var("Enabled")}});
        e->SetPosition({10, 20, 0});
        *e->GetWidth() = 100;
        *e->GetHeight() = 40;
        // The background flag is the last byte of the word W_BYTES, so it is set through the raw
        // block; writing the whole word would overwrite the three bytes before it.
        static_cast<uint8_t*>(e->GetBlockBytes())[CRV_EditBox::W_BYTES * 4 + 3] = c.background ? 1 : 0;
        rig.host->graphics.AddTexture(2, {{100, 40}}, 1);
        e->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 2);
        *e->GetFrameCount() = 1;
        e->BuildFrames(&rig.host->graphics);
        rig.form->Bind(rig.host->commands.get());
        FakeGraphics g;
        // The atlas is 640 high to hold the 16 rows of the 40-pixel font; the 20-pixel font uses
        // the upper half.
        g.AddTexture(1, {{128, 640}}, 1);
        auto disabledFont = MetricFont(40);
        for (CRV_Font* f : {rig.font.get(), disabledFont.get()}) {
            f->SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 1);
            f->BuildFrames(&g);
        }
        e->m_pFont = rig.font.get();
        e->m_pDisabledFont = disabledFont.get();
        rig.host->values.enabled = c.enabled ? 1 : 0;
        rig.host->device.ClearRecords();
        e->Draw();
        const auto& sprites = rig.host->device.sprites;
        ASSERT_EQ(sprites.size(), c.sprites);
        EXPECT_FLOAT_EQ(sprites.back().sprite.translation.y, c.textY);
        if (c.sprites == 4) {
            // The picture must be the first sprite, under the letters. Its 100-pixel source width
            // tells it apart from a glyph.
            EXPECT_EQ(sprites[0].sprite.src.Width(), 100);
        }
    }
}

// The caret is drawn as part of the edit text but is not part of what was typed: the second x goes
// in before it, not after. Both updates together take 32 ms, so the caret does not blink off in
// between.
TEST(EditBox, TheCaretFollowsEachTypedLetter) {
    InputRig rig;
    auto* e = rig.Add<CRV_EditBox>(CT_EDIT_BOX, {{CRV_EditBox::W_STRING_VAR, rig.fc.Var("Name")}});
    *e->GetWidth() = 4000;
    rig.form->Bind(rig.host->commands.get());
    e->m_pFont = rig.font.get();
    e->StartEditing();
    for (const char* expected : {"oldx|", "oldxx|"}) {
        rig.host->input.SetKey('x', 1);
        e->Update(16);
        rig.host->input.ClearKeys();
        EXPECT_STREQ(e->m_szEditText, expected);
    }
}

// The sheet is cut as the engine cuts every grid, row by row: frame edges from real-valued frame
// sizes (a 10-pixel row of three frames ends at 10, not 9), frame i in row i div columns (a frame
// past the grid lies below it rather than wrapping onto the first row).
TEST(AnimatedPicture, FramesAreCutByTheEnginesGrid) {
    // In the uneven case a frame is 10 / 3 wide, so the edges at 3.33 and 6.67 are cut down to 3
    // and 6 and the last one is 10. Frame 6 is in row 6 / 3 = 2 and spans y 8 to 12, below the
    // 8-pixel sheet.
    struct Case {
        const char* name;
        uint32_t width, height;
        int32_t columns, rows, frames;
        std::vector<plat::Rect> expected;
    };
    const Case cases[] = {
        {"two by two, row by row", 64, 32, 2, 2, 4,
         {{0, 0, 32, 16}, {32, 0, 64, 16}, {0, 16, 32, 32}, {32, 16, 64, 32}}},
        {"uneven widths, a frame past the grid", 10, 8, 3, 2, 7,
         {{0, 0, 3, 4}, {3, 0, 6, 4}, {6, 0, 10, 4}, {0, 4, 3, 8}, {3, 4, 6, 8}, {6, 4, 10, 8},
          {0, 8, 3, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRV_AnimatedPicture p(nullptr, nullptr);
        FakeGraphics g;
        g.AddTexture(5, {{c.width, c.height}}, 1);
        p.SetBlockWord(CRV_Sprite::W_TEXTURE_ID, 5);
        p.SetBlockInt(CRV_AnimatedPicture::W_COLUMNS, c.columns);
        p.SetBlockInt(CRV_AnimatedPicture::W_ROWS, c.rows);
        *p.GetFrameCount() = c.frames;
        p.BuildFrames(&g);
        // Comparing the counts first keeps the loop below from reading past the rects.
        ASSERT_EQ(p.GetFrameRects().size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            const plat::Rect& r = p.GetFrameRects()[i];
            EXPECT_EQ(r.left, c.expected[i].left);
            EXPECT_EQ(r.top, c.expected[i].top);
            EXPECT_EQ(r.right, c.expected[i].right);
            EXPECT_EQ(r.bottom, c.expected[i].bottom);
        }
    }
}

// The pointer entering the picture is enough to run its command. The command's false has to come
// back from Update, since a form stops updating its other children on that result.
TEST(AnimatedPicture, AHandlerThatStopsTheFormStopsItHere) {
    InputRig rig;
    auto* p = rig.Add<CRV_AnimatedPicture>(CT_ANIMATED_PICTURE,
                                           {{CRV_Control::W_ENTER_COMMAND, rig.fc.Cmd(0)}});
    for (int i = 0; i < 4; ++i)
        p->SetBlockInt(CRV_Control::W_HIT_RECT + i, std::array{0, 0, 20, 20}[size_t(i)]);
    rig.form->Bind(rig.host->commands.get());
    rig.table.results[0] = false;
    rig.host->Mouse(5, 5, false);
    EXPECT_FALSE(p->Update(16));
    EXPECT_EQ(rig.table.log, std::vector<std::string>{"Cmd0"});
}
