#pragma once
// A frame for the form tests: content with form, command, variable and text groups (the command
// group at index 0x11, as the built-in IDs need), the resource servers over it, a variable table
// of the test's own values, the recording cursor, render targets and the recording device.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kernel/draw/RV_Device.h"
#include "Kernel/draw/RV_Font.h"
#include "Kernel/forms/RV_CommandServer.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/forms/RV_FormManager.h"
#include "Kernel/input/RV_InputState.h"
#include "Kernel/resource/RV_ResourceServers.h"
#include "Kernel/scene/RV_FrameHost.h"
#include "Kernel/scene/RV_VariableTable.h"
#include "content/DrawWriters.h"
#include "content/SoundWriters.h"
#include "platform/render/null/NullRenderDevice.h"
#include "platform/window/Cursor.h"
#include "tests/support/ContentFixture.h"
#include "tests/support/SceneFixture.h"

namespace formtest {

constexpr int kCommandGroup = 0x11;

// Group layout: 0 Forms, 1 Texts, 2 Variables, 3..16 fillers, 17 Commands, 18 Sounds.
struct FormContent {
    content::Content c;
    int forms, texts, variables, commands, sounds;
    std::vector<std::string> variableNames = {"Enabled", "Visible", "Check", "Name", "Score",
                                              "List",    "Scroll",  "Start", "End",  "Low",
                                              "High",    "Value",   "Label", "Count"};
    FormContent() {
        forms = c.AddGroup("Forms", NT_FORM, "\\Forms\\");
        texts = c.AddGroup("Texts", NT_TEXT, "\\Texts\\");
        variables = c.AddGroup("Variables", NT_VARIABLE);
        for (const auto& n : variableNames)
            c.AddEntry(variables, n);
        for (int g = 3; g < kCommandGroup; ++g)
            c.AddGroup("Filler" + std::to_string(g), 0);
        commands = c.AddGroup("Commands", NT_COMMAND);
        for (int i = 0; i < 10; ++i)
            c.AddEntry(commands, "Builtin" + std::to_string(i));
        for (int i = 0; i < 6; ++i)
            c.AddEntry(commands, "Cmd" + std::to_string(i));
        // A control's sound object and the short sounds of its four mouse events.
        sounds = c.AddGroup("Sounds", NT_SOUND, "\\Sounds\\");
        c.AddEntry(sounds, "Button");
        for (const char* s : {"enter.wav", "leave.wav", "press.wav", "click.wav"})
            c.AddEntry(sounds, s,
                       content::BuildWave(1, 8000, 16,
                                          content::Pcm16(std::vector<int16_t>(800, 100))));
    }
    ResourceID Var(const std::string& name) const { return c.FindID(name); }
    ResourceID Cmd(int i) const { return MakeResourceID(kCommandGroup, uint32_t(10 + i)); }
};

// A font resource with its atlas, in groups of their own: every glyph 8 pixels wide, lines 20
// high. A test reads it through a font server it gives the host.
inline ResourceID AddMetricFont(FormContent& fc) {
    const int images = fc.c.AddGroup("Images", 20, "\\Images\\");
    const int textures = fc.c.AddGroup("Textures", NT_TEXTURE, "\\Textures\\");
    const int fonts = fc.c.AddGroup("Fonts", NT_FONT, "\\Fonts\\");
    content::TextureRecord atlas;
    atlas.bitmap =
        fc.c.AddEntry(images, "atlas.png", content::BuildPng(plat::Image(64, 64, 0xFFFFFFFF)));
    atlas.flags = 0x08;
    const ResourceID texture = content::AddTexture(fc.c, textures, "atlas.tex", atlas);
    content::FontGlyphs glyphs;
    glyphs.lineHeight = 20;
    for (auto& g : glyphs.glyphs)
        g = {0, 0, 8};
    return content::AddFont(fc.c, fonts, "metric.fnt", glyphs, texture);
}

// The values the variables name, bound by the host's table.
struct Values {
    uint8_t enabled = 1, visible = 1, check = 0;
    char name[128] = "old";
    int32_t score = 0, scroll = 0, start = 0, end = 0, low = 0, high = 100, value = 0, count = 0;
    CRV_PtrArray<char*> list;
    std::vector<std::string> rows;
    const char* label = "label";

    void SetRows(const std::vector<std::string>& r) {
        rows = r;
        while (list.GetCount())
            list.RemoveAt(0);
        for (auto& s : rows)
            list.Add(s.data());
    }
};

class FormHost : public CRV_FrameHost {
public:
    FormHost(const content::Content& c, bool pack)
        : fx(pack ? content::testing::MakePackFixture(c) : content::testing::MakeLooseFixture(c)),
          servers(std::make_unique<CRV_ResourceServers>(nullptr, fx->io.get(), 1033)),
          input(nullptr, nullptr), variables(&fx->names) {
        input.SetMessageMode(1);
        auto id = [&](const char* n) { return fx->names.GetIDByName(n); };
        variables.SetByte(id("Enabled"), &values.enabled);
        variables.SetByte(id("Visible"), &values.visible);
        variables.SetByte(id("Check"), &values.check);
        variables.SetString(id("Name"), values.name, sizeof values.name);
        variables.SetInt(id("Score"), &values.score);
        variables.SetStringList(id("List"), &values.list);
        variables.SetInt(id("Scroll"), &values.scroll);
        variables.SetInt(id("Start"), &values.start);
        variables.SetInt(id("End"), &values.end);
        variables.SetInt(id("Low"), &values.low);
        variables.SetInt(id("High"), &values.high);
        variables.SetInt(id("Value"), &values.value);
        variables.SetText(id("Label"), values.label);
        variables.SetInt(id("Count"), &values.count);
        g_pDevice = g_pSprite = &device;
    }
    ~FormHost() override {
        forms.reset();
        g_pDevice = g_pSprite = nullptr;
    }
    // The command server (with the table) and the form manager, as start-up makes them.
    void Start(CRV_CommandTable* table = nullptr) {
        commands = std::make_unique<CRV_CommandServer>(this, table);
        forms = std::make_unique<CRV_FormManager>();
        forms->Init(this);
        forms->Setup();
    }

    CRV_NameServer* GetNameServer() override { return &fx->names; }
    CRV_IOManager* GetIOManager() override { return fx->io.get(); }
    plat::RenderDevice* GetDevice() override { return &device; }
    CRV_InputState* GetInputState() override { return &input; }
    CRV_SoundServer* GetSoundServer() override { return nullptr; }
    CRV_SoundStateTable* GetSoundStateTable() override { return soundStates; }
    CRV_FontServer* GetFontServer() override { return fontServer; }
    CRV_FormManager* GetFormManager() override { return forms.get(); }
    CRV_CommandServer* GetCommandServer() override { return commands.get(); }
    CRV_VariableTable* GetVariables() override { return &variables; }
    CRV_GameObject* FindObjectByTag(int32_t) override { return nullptr; }
    void RequestLevel(ResourceID) override {}
    RenderTargetEntry* AddRenderTarget(uint32_t w, uint32_t h) override {
        auto e = std::make_unique<RenderTargetEntry>();
        e->nWidth = w;
        e->nHeight = h;
        targets.push_back(std::move(e));
        return targets.back().get();
    }
    void RemoveRenderTarget(RenderTargetEntry* e) override {
        std::erase_if(targets, [e](const auto& p) { return p.get() == e; });
    }
    void SetWindowed() override { modes.push_back("windowed"); }
    void SetFullscreen() override { modes.push_back("fullscreen"); }
    bool IsWindowed() const override { return true; }
    plat::Cursor& GetCursor() const override { return cursor; }
    int32_t GetPlayerCount() override { return players; }
    void SetCurrentPlayer(int32_t i) override { currentPlayer = i; }
    void PostQuit(int32_t code) override { quits.push_back(code); }

    CRV_GameObjectServer* GetGameObjectServer() override { return nullptr; }
    CRV_ResourceServers* GetResourceServers() override { return servers.get(); }
    CRV_SceneGraphics* GetSceneGraphics() override { return &graphics; }
    CRV_WeaponServer* GetWeaponServer() override { return nullptr; }
    int32_t GetObjectListCount() override { return 0; }
    CRV_ObjectList* GetObjectList(int32_t) override { return nullptr; }
    int32_t GetAutomatCount() override { return 0; }
    CRV_Automat* GetAutomat(int32_t) override { return nullptr; }

    // The pointer and the left button for the next update.
    void Mouse(int32_t x, int32_t y, bool down) {
        input.SetPointer(x, y);
        input.SetButton(0, down ? 1 : 0);
    }

    std::unique_ptr<content::testing::Fixture> fx;
    std::unique_ptr<CRV_ResourceServers> servers;
    CRV_InputState input;
    Values values;
    CRV_VariableTable variables;
    mutable plat::RecordingCursor cursor;
    plat::NullRenderDevice device;
    FakeGraphics graphics;
    std::vector<std::unique_ptr<RenderTargetEntry>> targets;
    std::vector<std::string> modes;
    std::vector<int32_t> quits;
    int32_t players = 0, currentPlayer = -1;
    CRV_SoundStateTable* soundStates = nullptr; // the controls made after it is set play it
    CRV_FontServer* fontServer = nullptr;       // the forms read after it is set take fonts
    std::unique_ptr<CRV_CommandServer> commands;
    std::unique_ptr<CRV_FormManager> forms;
};

// A command table of handlers that write their name and sender into a log.
class LogTable : public CRV_CommandTable {
public:
    explicit LogTable(const FormContent& fc) : m_fc(fc) {}
    void RegisterCommands(CRV_CommandServer& server) override {
        for (int i = 0; i < 6; ++i)
            server.SetHandler(m_fc.Cmd(i), [this, i](CRV_Control* sender) {
                log.push_back("Cmd" + std::to_string(i));
                auto it = results.find(i);
                if (hooks.count(i))
                    hooks[i](sender);
                return it == results.end() ? true : it->second;
            });
    }
    std::vector<std::string> log;
    std::map<int, bool> results; // a handler's result; true when not set
    std::map<int, std::function<void(CRV_Control*)>> hooks;

private:
    const FormContent& m_fc;
};

// A font of pure metrics: every glyph 8 pixels wide, lines 20 high, a built texture.
inline std::unique_ptr<CRV_Font> MetricFont(uint16_t lineHeight = 20) {
    auto font = std::make_unique<CRV_Font>();
    font->m_nLineHeight = lineHeight;
    for (int i = 0; i < 256; ++i)
        font->m_aGlyphs[i] = plat::Rect{(i % 16) * 8, (i / 16) * lineHeight, (i % 16) * 8 + 8,
                                        (i / 16) * lineHeight + lineHeight};
    return font;
}

} // namespace formtest
