// The form manager: the stack with its activate and deactivate commands, input routing, fading
// out and closing, and handlers that change the stack while the manager walks it.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "content/FormWriters.h"
#include "tests/Kernel/forms/FormTestSupport.h"

using namespace formtest;

namespace {

// Forms A, B, C: each activates with Cmd(2i) and deactivates with Cmd(2i+1), logged as "+A" and
// "-A"; A lies at (0, 0) 400 x 300, B at (200, 100) 400 x 300, C at (600, 500) 100 x 50.
struct Managed {
    FormContent fc;
    std::unique_ptr<FormHost> host;
    std::vector<std::string> log;
    ResourceID ids[3];
    std::function<void(const std::string&)> onEvent;

    struct Table : CRV_CommandTable {
        Managed* m;
        void RegisterCommands(CRV_CommandServer& s) override {
            for (int i = 0; i < 6; ++i) {
                const std::string name = std::string(i % 2 ? "-" : "+") + char('A' + i / 2);
                s.SetHandler(m->fc.Cmd(i), [this, name](CRV_Control*) {
                    m->log.push_back(name);
                    if (m->onEvent)
                        m->onEvent(name);
                    return true;
                });
            }
        }
    } table;

    // Each form shows one frame of its own picture (the fixture's graphics hold them); the fixed
    // form (the one the built-in command shows) covers the screen.
    ResourceID textures[3];
    ResourceID fixed = RV_NONE_ID;

    Managed() {
        table.m = this;
        const int pictures = fc.c.AddGroup("Pictures", 0);
        for (int i = 0; i < 3; ++i)
            textures[i] = fc.c.AddEntry(pictures, std::string(1, char('a' + i)) + ".tex");
        const float at[3][4] = {{0, 0, 400, 300}, {200, 100, 400, 300}, {600, 500, 100, 50}};
        for (int i = 0; i < 3; ++i) {
            CRV_Form f(nullptr, nullptr, nullptr);
            f.SetPosition({at[i][0], at[i][1], 0});
            *f.GetWidth() = int32_t(at[i][2]);
            *f.GetHeight() = int32_t(at[i][3]);
            *f.GetFrameCount() = 1;
            f.SetBlockWord(CRV_Sprite::W_TEXTURE_ID, textures[i]);
            f.SetBlockWord(CRV_Control::W_ENTER_COMMAND, fc.Cmd(2 * i));
            f.SetBlockWord(CRV_Control::W_LEAVE_COMMAND, fc.Cmd(2 * i + 1));
            ids[i] = content::AddForm(fc.c, fc.forms, std::string(1, char('A' + i)) + ".frm", f);
        }
        content::Group& group = fc.c.GetGroup(int(GroupOfID(kFixedFormID)));
        group.type = NT_FORM;
        group.directory = "\\Fixed\\";
        for (uint32_t i = 0; i <= EntryOfID(kFixedFormID); ++i) {
            CRV_Form f(nullptr, nullptr, nullptr);
            *f.GetWidth() = 800;
            *f.GetHeight() = 600;
            fixed = content::AddForm(fc.c, int(GroupOfID(kFixedFormID)),
                                     "Fixed" + std::to_string(i) + ".frm", f);
        }
        host = std::make_unique<FormHost>(fc.c, true);
        for (int i = 0; i < 3; ++i)
            host->graphics.AddTexture(textures[i], {{64, 32}}, 1);
        host->Start(&table);
    }
    // The forms' deactivate commands at shutdown still log.
    ~Managed() { host.reset(); }
    CRV_FormManager& fm() { return *host->forms; }
    std::string Stack() {
        std::string s;
        for (int i = 0; i < fm().GetDepth(); ++i)
            s += char('A' + (fm().GetStacked(i)->GetFormID() - ids[0]));
        return s;
    }
};

} // namespace

TEST(FormManager, OperationScripts) {
    struct Case {
        const char* name;
        std::function<void(Managed&)> run;
        std::vector<std::string> log;
        std::string stack;
    };
    const Case cases[] = {
        {"show A, show B, close the top",
         [](Managed& m) {
             m.fm().ShowForm(m.ids[0], false, false);
             m.fm().ShowForm(m.ids[1], false, false);
             m.fm().CloseTopForm();
         },
         {"+A", "-A", "+B", "-B", "+A"},
         "A"},
        {"show A twice, close the top",
         [](Managed& m) {
             m.fm().ShowForm(m.ids[0], false, false);
             m.fm().ShowForm(m.ids[0], false, false);
             m.fm().CloseTopForm();
         },
         {"+A", "-A", "+A", "-A", "+A"},
         "A"},
        {"close all",
         [](Managed& m) {
             for (int i = 0; i < 3; ++i)
                 m.fm().ShowForm(m.ids[i], false, false);
             m.log.clear();
             m.fm().CloseAllForms();
         },
         {"-C", "+B", "-B", "+A", "-A"},
         ""},
        {"close by ID below the top",
         [](Managed& m) {
             for (int i = 0; i < 3; ++i)
                 m.fm().ShowForm(m.ids[i], false, false);
             m.log.clear();
             m.fm().CloseFormByID(m.ids[1]);
         },
         {"-B"},
         "AC"},
        {"close by ID on top and below",
         [](Managed& m) {
             m.fm().ShowForm(m.ids[0], false, false);
             m.fm().ShowForm(m.ids[1], false, false);
             m.fm().ShowForm(m.ids[0], false, false);
             m.log.clear();
             m.fm().CloseFormByID(m.ids[0]);
         },
         {"-A", "+B", "-A"},
         "B"},
        {"closing on an empty stack", [](Managed& m) {
             m.fm().CloseTopForm();
             m.fm().CloseFormByID(m.ids[0]);
             m.fm().FadeOutForm(m.ids[0]);
         },
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Managed m;
        c.run(m);
        EXPECT_EQ(m.log, c.log);
        EXPECT_EQ(m.Stack(), c.stack);
        EXPECT_EQ(m.fm().GetTopForm(), m.fm().GetDepth() ? m.fm().GetStacked(m.fm().GetDepth() - 1)
                                                         : nullptr);
    }
}

TEST(FormManager, FindAndRefusedIDs) {
    Managed m;
    EXPECT_EQ(m.fm().FindForm(m.ids[0]), nullptr);
    EXPECT_EQ(m.fm().ShowForm(RV_NONE_ID, false, false), nullptr);
    EXPECT_EQ(m.fm().ShowForm(m.fc.Cmd(0), false, false), nullptr) << "a command is not a form";
    EXPECT_EQ(m.fm().ShowForm(MakeResourceID(0, 9), false, false), nullptr);
    CRV_Form* a = m.fm().ShowForm(m.ids[0], false, false);
    m.fm().ShowForm(m.ids[1], false, false);
    EXPECT_EQ(m.fm().FindForm(m.ids[0]), a);
    EXPECT_EQ(m.fm().ShowForm(m.ids[0], false, false), a) << "cached";
}

TEST(FormManager, Routing) {
    struct Case {
        const char* name;
        bool modalTop, down;
        int32_t x, y;
        std::string updated; // forms whose update ran, in order
    };
    const Case cases[] = {
        {"button up: every form, the top first", false, false, 50, 50, "BA"},
        {"held over A only", false, true, 50, 50, "A"},
        {"held over both: the top", false, true, 300, 200, "B"},
        {"held on B's left edge: not B", false, true, 200, 200, "A"},
        {"held on B's top edge: not B", false, true, 300, 100, "A"},
        {"held on B's right edge: none", false, true, 600, 200, ""},
        {"held on B's bottom edge: none", false, true, 300, 400, ""},
        {"held over no form: none", false, true, 790, 590, ""},
        {"modal top: only it, wherever the pointer", true, true, 50, 50, "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Managed m;
        CRV_Form* a = m.fm().ShowForm(m.ids[0], false, false);
        CRV_Form* b = m.fm().ShowForm(m.ids[1], c.modalTop, false);
        m.host->Mouse(c.x, c.y, c.down);
        // A fade shows which forms ran.
        a->StartFade(FADE_IN);
        b->StartFade(FADE_IN);
        m.fm().Update(16);
        std::string updated;
        if (b->GetAlpha() > 0)
            updated += "B";
        if (a->GetAlpha() > 0)
            updated += "A";
        EXPECT_EQ(updated, c.updated);
    }
}

TEST(FormManager, FadeOutClosesAndActivatesTheFormBelow) {
    Managed m;
    m.fm().ShowForm(m.ids[0], false, false);
    CRV_Form* b = m.fm().ShowForm(m.ids[1], false, false);
    m.log.clear();
    m.host->Mouse(10, 10, false);
    m.fm().FadeOutForm(m.ids[1]);
    int updates = 0;
    while (m.fm().GetTopForm() == b && updates < 100) {
        m.fm().Update(16);
        ++updates;
    }
    EXPECT_EQ(updates, 33) << "32 updates of fading, then the close";
    EXPECT_EQ(m.log, (std::vector<std::string>{"-B", "+A"}));
    // Shown again, it comes back whole and is not closed at once.
    b = m.fm().ShowForm(m.ids[1], false, false);
    EXPECT_FALSE(b->m_bClosing);
    EXPECT_EQ(b->GetAlpha(), 255);
    m.fm().Update(16);
    EXPECT_EQ(m.fm().GetTopForm(), b);
}

TEST(FormManager, AHandlerThatClosesAllAndShowsTwoEndsThePass) {
    Managed m;
    m.fm().ShowForm(m.ids[0], false, false);
    CRV_Form* b = m.fm().ShowForm(m.ids[1], false, false);
    // B's child: a picture whose enter command closes everything and shows C and A.
    auto c = b->CreateControl(CT_PICTURE);
    c->SetBlockWord(CRV_Control::W_ENTER_COMMAND, m.fc.Cmd(5)); // logged "-C"
    c->SetBlockInt(CRV_Control::W_HIT_RECT + 2, 1000);
    c->SetBlockInt(CRV_Control::W_HIT_RECT + 3, 1000);
    c->Bind(m.host->commands.get());
    b->AddChild(std::move(c));
    bool fired = false;
    m.onEvent = [&](const std::string& e) {
        if (e != "-C" || fired)
            return;
        fired = true;
        m.fm().CloseAllForms();
        m.fm().ShowForm(m.ids[2], false, false);
        m.fm().ShowForm(m.ids[0], false, false);
    };
    CRV_Form* a = m.fm().GetStacked(0);
    a->StartFade(FADE_IN);
    m.host->Mouse(300, 200, false);
    m.fm().Update(16);
    EXPECT_TRUE(fired);
    EXPECT_EQ(m.Stack(), "CA");
    // A was shown by the handler: its first update is next frame, so its fade has not moved.
    EXPECT_EQ(a->GetAlpha(), 0);
    m.fm().Update(16);
    EXPECT_GT(a->GetAlpha(), 0);
}

TEST(FormManager, RenderUsesTheCameraAndPutsTheTransformsBack) {
    Managed m;
    m.fm().ShowForm(m.ids[0], false, false);
    plat::NullRenderDevice& d = m.host->device;
    const plat::Mat4 view = plat::MatTranslation(1, 1, 1);
    d.SetTransform(plat::TransformType::View, view);
    // A form drawn through its texture draws that texture with the forms' own camera.
    CRV_Form* a = m.fm().GetTopForm();
    a->SetBlockWord(CRV_Control::W_FLAGS, 1);
    a->m_pRenderTarget = m.host->AddRenderTarget(400, 300);
    d.BeginScene();
    m.fm().Render();
    d.EndScene();
    ASSERT_EQ(d.draws.size(), 1u);
    EXPECT_EQ(d.draws[0].state.view, m.fm().GetView());
    EXPECT_EQ(d.draws[0].state.projection, m.fm().GetProjection());
    EXPECT_EQ(d.GetTransform(plat::TransformType::View), view);
    // The camera sees the origin at the centre, 150 units away.
    const plat::Vec3 p = plat::TransformCoord({0, 0, 0}, m.fm().GetView() * m.fm().GetProjection());
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, 0, 1e-5);
    // The view volume is 2 tan(pi/8) wide at the near plane.
    const float halfWidthAt150 = 150 * std::tan(std::numbers::pi_v<float> / 8);
    const plat::Vec3 edge =
        plat::TransformCoord({halfWidthAt150, 0, 0}, m.fm().GetView() * m.fm().GetProjection());
    EXPECT_NEAR(edge.x, 1, 1e-4);
    // ... and three quarters of that high: a form drawn through its texture keeps the 4:3 shape.
    const plat::Vec3 top = plat::TransformCoord({0, 0.75f * halfWidthAt150, 0},
                                                m.fm().GetView() * m.fm().GetProjection());
    EXPECT_NEAR(top.y, 1, 1e-4);
}

// The stack is drawn from the bottom up, so the top form covers the ones below it; a form shown
// again is drawn again on top.
TEST(FormManager, TheStackIsDrawnFromTheBottomUp) {
    struct Case {
        std::vector<int> shown;
        std::vector<float> drawnAt; // the forms' x, in drawing order
    };
    const Case cases[] = {{{0, 1, 2}, {0, 200, 600}},
                          {{2, 0, 1}, {600, 0, 200}},
                          {{0, 1, 0}, {0, 200, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.shown));
        Managed m;
        // The fixture's pictures stand in for the texture server's.
        for (int i : c.shown)
            m.fm().ShowForm(m.ids[i], false, false)->BuildFrames(&m.host->graphics);
        plat::NullRenderDevice& d = m.host->device;
        d.ClearRecords();
        d.BeginScene();
        m.fm().Render();
        d.EndScene();
        std::vector<float> drawnAt;
        for (const plat::NullSpriteRecord& r : d.sprites)
            drawnAt.push_back(r.sprite.translation.x);
        EXPECT_EQ(drawnAt, c.drawnAt);
    }
}

// The built-in command's fixed form is modal: while it is on top a press anywhere, even over a form
// below it, reaches it alone; the built-in close takes it away and the form below runs again.
TEST(FormManager, TheFixedFormStaysModalUntilItIsClosed) {
    Managed m;
    CRV_Form* a = m.fm().ShowForm(m.ids[0], false, false);
    CRV_CommandServer& s = *m.host->commands;
    EXPECT_TRUE(s.GetHandler(BC_SHOW_FIXED_FORM)(nullptr)) << "the form goes on";
    CRV_Form* fixed = m.fm().GetTopForm();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->GetFormID(), kFixedFormID);
    EXPECT_EQ(fixed->GetAlpha(), 255) << "it appears whole at once, without a fade";
    a->StartFade(FADE_IN);
    fixed->StartFade(FADE_IN);
    // Pressed over both, and with the button up (the pointer hovering, keys typed).
    for (bool down : {true, false}) {
        m.host->Mouse(50, 50, down);
        for (int i = 0; i < 3; ++i)
            m.fm().Update(16);
    }
    EXPECT_EQ(a->GetAlpha(), 0) << "the form below waits";
    EXPECT_GT(fixed->GetAlpha(), 0);

    EXPECT_TRUE(s.GetHandler(BC_CLOSE_TOP_FORM)(nullptr));
    EXPECT_EQ(m.fm().GetTopForm(), a);
    m.fm().Update(16);
    EXPECT_GT(a->GetAlpha(), 0);
}

// One key press belongs to the form that answers it first: whether or not that form's command
// changes the stack (it closes itself, shows another form, or only does its work), the forms
// below do not also take the key in that frame, nor does any later reader. Here Escape on the
// menu below would quit.
TEST(FormManager, AKeyThatChangesTheStackIsNotAlsoTheFormBelows) {
    const struct {
        const char* name;
        ResourceID topEscape;
        std::string stack; // after the frame; "F" is the fixed form
    } cases[] = {
        {"Escape closes the top form", BC_CLOSE_TOP_FORM, "A"},
        {"Escape shows a form over the top form", BC_SHOW_FIXED_FORM, "ABF"},
        {"Escape changes no form", BC_SET_OPAQUE, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Managed m;
        CRV_Form* a = m.fm().ShowForm(m.ids[0], false, false);
        CRV_Form* b = m.fm().ShowForm(m.ids[1], false, false);
        a->SetBlockWord(CRV_Form::W_ESCAPE_KEY, BC_QUIT);
        b->SetBlockWord(CRV_Form::W_ESCAPE_KEY, c.topEscape);
        a->Bind(m.host->commands.get());
        b->Bind(m.host->commands.get());
        m.host->Mouse(10, 10, false);
        m.host->input.SetKey(27, 1);
        m.fm().Update(16);
        std::string stack;
        for (int i = 0; i < m.fm().GetDepth(); ++i) {
            const ResourceID id = m.fm().GetStacked(i)->GetFormID();
            stack += id == kFixedFormID ? 'F' : char('A' + (id - m.ids[0]));
        }
        EXPECT_EQ(stack, c.stack);
        EXPECT_TRUE(m.host->quits.empty()) << "the menu below took the same Escape";
        EXPECT_EQ(m.host->input.GetKey(27), 0) << "the press is spent";
    }
}

// What lies behind a modal form does not react to the pointer: a button of the form below that
// was lit under the pointer goes unlit when the modal form opens (its leave command runs; here
// it makes the button transparent), and neither hovering nor pressing reaches it until the modal
// form closes, even with a form that is not modal shown above the modal one. A form that is not
// modal leaves the button below it lit and working.
TEST(FormManager, AModalFormTakesThePointerFromTheFormsBelowIt) {
    const struct {
        const char* name;
        std::vector<std::pair<int, bool>> shown; // form index (or the fixed form) and modal
        bool clickOpensFixed;                    // the button's own click opens the fixed form
        bool pressed;                            // the button is held down as the forms open
        bool shielded;
    } cases[] = {
        {"a modal form above", {{1, true}}, false, false, true},
        {"a modal form above a pressed button", {{1, true}}, false, true, true},
        {"the button's click opens the modal fixed form", {}, true, false, true},
        {"a form that is not modal above a modal one", {{1, true}, {2, false}}, false, false, true},
        {"a form that is not modal", {{2, false}}, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Managed m;
        CRV_Form* a = m.fm().ShowForm(m.ids[0], false, false);
        // A's button at (20, 20), 100 x 40: under the pointer at (50, 50), away from B and C.
        auto owned = a->CreateControl(CT_BUTTON);
        CRV_Control* button = owned.get();
        button->SetPosition({20, 20, 0});
        button->SetBlockInt(CRV_Control::W_HIT_RECT + 2, 100);
        button->SetBlockInt(CRV_Control::W_HIT_RECT + 3, 40);
        button->SetBlockWord(CRV_Control::W_LEAVE_COMMAND, BC_SET_TRANSPARENT);
        button->SetBlockWord(CRV_Control::W_ENTER_COMMAND, BC_SET_OPAQUE);
        if (c.clickOpensFixed)
            button->SetBlockWord(CRV_Control::W_CLICK_COMMAND, BC_SHOW_FIXED_FORM);
        button->Bind(m.host->commands.get());
        a->AddChild(std::move(owned));
        m.host->Mouse(50, 50, false);
        m.fm().Update(16);
        ASSERT_EQ(button->m_nFrame, CRV_Button::FRAME_HOVER);
        if (c.pressed) {
            m.host->Mouse(50, 50, true);
            m.fm().Update(16);
            ASSERT_EQ(button->m_nMouseState, MS_PRESSED);
        }
        for (auto [form, modal] : c.shown)
            m.fm().ShowForm(m.ids[form], modal, false);
        if (c.clickOpensFixed) {
            m.host->Mouse(50, 50, true);
            m.fm().Update(16);
            m.host->Mouse(50, 50, false);
            m.fm().Update(16);
            ASSERT_EQ(m.fm().GetTopForm()->GetFormID(), kFixedFormID);
        }
        const int frame = c.shielded ? CRV_Button::FRAME_NORMAL : CRV_Button::FRAME_HOVER;
        EXPECT_EQ(button->m_nFrame, frame) << "as the forms open";
        EXPECT_EQ(button->GetAlpha(), c.shielded ? 0 : 255) << "its leave command ran";
        EXPECT_EQ(m.host->cursor.m_bCaptured, false);
        // The pointer moves over the button, presses and lets go.
        for (bool down : {false, true, false}) {
            m.host->Mouse(60, 55, down);
            m.fm().Update(16);
            if (c.shielded) {
                EXPECT_EQ(button->m_nMouseState, MS_OUTSIDE) << "down " << down;
            }
        }
        EXPECT_EQ(button->m_nFrame, frame) << "while the pointer moves over it";

        // Once the forms above A have closed, the pointer is A's again.
        while (m.fm().GetTopForm() != a)
            m.fm().CloseTopForm();
        m.fm().Update(16);
        EXPECT_EQ(button->m_nFrame, CRV_Button::FRAME_HOVER);
        EXPECT_EQ(button->GetAlpha(), 255);
    }
}
