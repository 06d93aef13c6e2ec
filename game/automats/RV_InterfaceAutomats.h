#pragma once
// The objects that form a level's interface rather than its play: three bars on one shared
// mechanism — the loading bar that opens "Loading.frm" when full ("LoadingAutomat"), the score
// bar that wins the level ("ProgressBarAutomat") and the level clock that loses it
// ("TimeAutomat") — and the points popup that flies towards the score display and fades
// ("CombaScoreAutomat").
#include <cstdint>
#include <memory>

#include "Kernel/core/RV_PtrArray.h"
#include "Kernel/forms/RV_Form.h"
#include "Kernel/resource/RV_NameServer.h" // ResourceID
#include "Kernel/scene/RV_Automat.h"

class CRV_CommandServer;
class CRV_FrameHost;
class CRV_GameMainFrame;
class CRV_InputState;
class CRV_ResourceServers;
class CRV_Sprite;
namespace plat {
class IndexBuffer;
class VertexBuffer;
} // namespace plat

// What the interface automats need of the game: the level's score and clock with their flags,
// the level header's score target and time limit, the overlay drawables, the forms and the level
// sounds. The main frame answers through an adapter; tests answer with values of their own.
class CRV_InterfaceHost {
public:
    virtual ~CRV_InterfaceHost() = default;

    virtual int32_t& LevelScore() = 0;     // read unsigned
    virtual int32_t& LevelTimeMs() = 0;    // elapsed level time
    virtual uint8_t& TimeRewind() = 0;     // a time ball winds the clock back...
    virtual int32_t& TimeRewindTarget() = 0; // ...to this many ms
    virtual uint8_t& TargetReached() = 0;
    virtual uint8_t& LevelWon() = 0;
    virtual uint8_t& LevelLost() = 0;
    // The current level's header values, read unsigned; 0 without a level.
    virtual uint32_t GetScoreTarget() = 0;
    virtual uint32_t GetTimeLimitSeconds() = 0;

    // The extra drawables drawn after the object lists; null without a list.
    virtual CRV_PtrArray<CRV_Sprite*>* GetOverlays() = 0;
    virtual CRV_NameServer* GetNameServer() = 0;
    // Shows the form through the form manager, not modal and without fade-in.
    virtual void ShowForm(ResourceID id) = 0;
    // What a popup's own form is made from; each may be null.
    virtual CRV_FrameHost* GetFrameHost() = 0;
    virtual CRV_ResourceServers* GetResourceServers() = 0;
    virtual CRV_InputState* GetInputState() = 0;
    virtual CRV_CommandServer* GetCommandServer() = 0;

    // The sounds of the level ("s_Level01.lvl" files them) for an event, no owner, factor 1.
    virtual void PlayLevelSound(ResourceID event) = 0;
    virtual void StopLevelSound(ResourceID event) = 0;
};

std::unique_ptr<CRV_InterfaceHost> RV_MakeFrameInterfaceHost(CRV_GameMainFrame& frame);

// --- the bars ---

struct BarData : AutomatData {
    float fUnit = 0;    // bar length one unit of the measured quantity is worth
    float fFull = 0;    // the description's size x: the full bar
    float fCurrent = 0; // the length shown
    float fStartX = 0;  // the object's x: the centre of the full bar
    // The bar's own quad; the texture coordinates of its vertices follow the length.
    std::shared_ptr<plat::VertexBuffer> pVertices;
    std::shared_ptr<plat::IndexBuffer> pIndices;
};

struct TimeBarData : BarData {
    uint8_t bWarned = 0; // the last-ten-seconds warning is playing
};

// The shared mechanism: a quad of its own whose texture coordinates follow the length, so the
// bar shows the left part of its picture, unstretched, and grows to the right from the full bar's
// left edge.
class CRV_BarAutomat : public CRV_Automat {
public:
    static constexpr float kGrowPerMs = 0.001f;
    static constexpr float kHalfQuad = 50.0f; // the quad is 100 x 100 units

    CRV_BarAutomat(CRV_SceneHost* frame, std::unique_ptr<CRV_InterfaceHost> host);
    void OnBirth(CRV_GameObject* o, float dt);

    CRV_InterfaceHost* GetHost() const { return m_pHost.get(); }

protected:
    // The common attach: zeroed block, STATE_BIRTH, full length from the scale, which drops to
    // 0, unit = full ÷ units (0 when there are none), and the bar's own quad.
    template <typename Data> Data* AttachBar(CRV_GameObject* o, double units);
    // The end of every live frame: scale, texture coordinates, STATE_DONE once past the full
    // length, and the left edge held (only without a parent unless `always`).
    static void Geometry(CRV_GameObject* o, BarData* d, bool always);
    // Child 0 of a score bar: the highlight that fades once the bar rests at the score.
    virtual void OnBirthExtra(CRV_GameObject* o) {}

    std::unique_ptr<CRV_InterfaceHost> m_pHost;
};

class CRV_LoadingAutomat : public CRV_BarAutomat {
public:
    static constexpr double kUnits = 3000; // ms per full length unit of bar

    CRV_LoadingAutomat(CRV_SceneHost* frame, std::unique_ptr<CRV_InterfaceHost> host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);
};

class CRV_ProgressBarAutomat : public CRV_BarAutomat {
public:
    static constexpr float kWinSlack = 0.001f;
    static constexpr float kHighlightFade = 0.005f; // alpha per ms

    CRV_ProgressBarAutomat(CRV_SceneHost* frame, std::unique_ptr<CRV_InterfaceHost> host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);

protected:
    void OnBirthExtra(CRV_GameObject* o) override;
};

class CRV_TimeAutomat : public CRV_BarAutomat {
public:
    static constexpr float kRewindRate = -0.1f; // × limit (s) × dt: a tenth of the limit a second
    static constexpr int64_t kWarningMs = 10000;

    CRV_TimeAutomat(CRV_SceneHost* frame, std::unique_ptr<CRV_InterfaceHost> host);
    void Attach(CRV_GameObject* o) override;
    void OnLive(CRV_GameObject* o, float dt);

protected:
    void OnBirthExtra(CRV_GameObject* o) override;

private:
    ResourceID WarningEvent() const;
};

// --- the points popup ---

struct PopupData : AutomatData {
    float fAlpha = 0;
    char szText[100] = {};
    float fSlopeNum = 0; // x + 50 at birth
    float fSlopeDen = 0; // y - 185 at birth
    // The popup's own form, also in the object's run-time form word; it goes with the block.
    std::unique_ptr<CRV_Form> pForm;
};

class CRV_CombaScoreAutomat : public CRV_Automat {
public:
    static constexpr float kStartAlpha = 255.0f;
    static constexpr float kFadePerMs = 0.1f;
    static constexpr float kRisePerMs = 0.09f;
    // Where the popup flies: the score display, in game space.
    static constexpr float kTargetX = -50.0f;
    static constexpr float kTargetY = 185.0f;
    // Game space to client pixels.
    static constexpr float kClientHalfWidth = 400.0f;
    static constexpr float kClientHalfHeight = 300.0f;

    CRV_CombaScoreAutomat(CRV_SceneHost* frame, std::unique_ptr<CRV_InterfaceHost> host);
    void Attach(CRV_GameObject* o) override;
    void Detach(CRV_GameObject* o) override;
    void OnBirth(CRV_GameObject* o, float dt);
    void OnLive(CRV_GameObject* o, float dt);

    // "%dx%d" with a multiplier above 1, else "%d".
    static void FormatPoints(char (&text)[100], int32_t points, int32_t multiplier);

private:
    std::unique_ptr<CRV_Form> BuildForm();
    // Takes the form off the overlays (the last entry moves into its place).
    void Withdraw(CRV_Form* form);
    static void PlaceForm(CRV_GameObject* o, CRV_Form* form);

    std::unique_ptr<CRV_InterfaceHost> m_pHost;
};
