#include "tests/game/support/BallScene.h"

#include "Kernel/scene/RV_GameObjectServer.h"

namespace balltest {

BallContent::BallContent(int colourFrames) : shadeFrames(colourFrames) {
    sounds = c.AddGroup("SoundEvents", NT_SOUND);
    ballNation = c.AddEntry(nations, "BallNation");
    stoneNation = c.AddEntry(nations, "StoneNation");
    effectNation = c.AddEntry(nations, "EffectNation");
    aBall = c.AddEntry(automats, "BallAutomat");
    aArrow = c.AddEntry(automats, "BallArrowAutomat");
    aBomb = c.AddEntry(automats, "BombAutomat");
    aColor = c.AddEntry(automats, "ColorAutomat");
    aShuriken = c.AddEntry(automats, "ShurikenAutomat");
    aTime = c.AddEntry(automats, "TimeBallAutomat");
    aStar = c.AddEntry(automats, "StarAutomat");
    aPlain = c.AddEntry(automats, "Plain");
    material = c.AddEntry(materials, "Ball.mat", "m");
    shadeTexture = c.AddEntry(textures, "Shade.tex", "t");
    ballTexture = c.AddEntry(textures, "Colour.tex", "t");
    knock = c.AddEntry(sounds, "sСтуканье");
    petrify = c.AddEntry(sounds, "sОкаменение");
    death = c.AddEntry(sounds, "sСмерть");
    action = c.AddEntry(sounds, "sДействие");
    transform = c.AddEntry(sounds, "sПревращение");

    blue = c.AddEntry(objects, "Синий.god");
    joker = c.AddEntry(objects, "Джокер.god");
    stone = c.AddEntry(objects, "Каменный.god");
    colour = c.AddEntry(objects, "Цветной.god");
    bomb = c.AddEntry(objects, "Бомба.god");
    shuriken = c.AddEntry(objects, "Шурикен.god");
    timeBall = c.AddEntry(objects, "Часы.god");
    obstacle = c.AddEntry(objects, "Obstacle.god");
    x2 = c.AddEntry(objects, "X2.god");
    x3 = c.AddEntry(objects, "X3.god");
    x4 = c.AddEntry(objects, "X4.god");
    glow = c.AddEntry(objects, "BallsGlow.god");
    arrows = c.AddEntry(objects, "BallArrow.god");
    arrow = c.AddEntry(objects, "Arrow.god");
    ripple = c.AddEntry(objects, "volna.god");
    particle = c.AddEntry(objects, "BallStar.god");
    star = c.AddEntry(objects, "Звезда.god");
    timeFx = c.AddEntry(objects, "_Time.god");
    explosion = c.AddEntry(objects, "BombExplosion.god");
    fuse = c.AddEntry(objects, "Fuse.god");
    shade = c.AddEntry(objects, "Shade.god");
    dial = c.AddEntry(objects, "Dial.god");
    part = c.AddEntry(objects, "Part.god");

    auto put = [this](ResourceID id, std::unique_ptr<CRV_GameObjectDesc> d,
                      std::vector<ResourceID> children = {}) {
        for (ResourceID child : children) {
            MountRecord r;
            r.nID = child;
            d->m_Children.push_back(r);
        }
        content::SetDescription(c, id, *d);
    };
    auto twoColours = [this](int32_t c1, int32_t c2, uint8_t orientation) {
        auto d = Desc(ballNation, aBall, BALL_ORDINARY);
        d->m_Header.nColour1 = c1;
        d->m_Header.nColour2 = c2;
        d->m_Header.nOrientation = orientation;
        return d;
    };
    put(blue, twoColours(1, 2, 1), {part});
    put(joker, Desc(ballNation, aBall, BALL_JOKER));
    put(stone, Desc(ballNation, aBall, BALL_STONE));
    auto colourDesc = Desc(ballNation, aColor, BALL_ORDINARY);
    colourDesc->m_pSlots[0] = std::make_unique<TextureSlotRecord>();
    colourDesc->m_pSlots[0]->nTextureID = ballTexture;
    put(colour, std::move(colourDesc), {part, shade});
    put(bomb, Desc(ballNation, aBomb, 3), {part, fuse});
    put(shuriken, Desc(ballNation, aShuriken, 4), {part, dial});
    put(timeBall, Desc(ballNation, aTime, 5), {part, dial});
    put(obstacle, Desc(stoneNation, aPlain, 0));
    for (ResourceID id : {x2, x3, x4, glow, ripple, particle, timeFx, explosion, part, fuse, dial})
        put(id, Desc(effectNation, aPlain, 0));
    auto shadeDesc = Desc(effectNation, aPlain, 0);
    shadeDesc->m_pSlots[0] = std::make_unique<TextureSlotRecord>();
    shadeDesc->m_pSlots[0]->nTextureID = shadeTexture;
    put(shade, std::move(shadeDesc));
    put(star, Desc(effectNation, aStar, 6));
    put(arrow, Desc(effectNation, aPlain, 0));
    put(arrows, Desc(effectNation, aArrow, 0), {arrow, arrow, arrow, arrow});
}

std::unique_ptr<CRV_GameObjectDesc> BallContent::Desc(ResourceID nation, ResourceID automat,
                                                      int32_t kind, float diameter) {
    auto d = std::make_unique<CRV_GameObjectDesc>();
    d->m_Header.nNationID = nation;
    d->m_Header.nAutomatID = automat;
    d->m_Header.nMaterialID = material;
    d->m_Header.nBallKind = kind;
    d->m_Header.fDiameter = diameter;
    d->m_Header.vSize[0] = d->m_Header.vSize[1] = diameter;
    d->m_Header.vSize[2] = 1;
    return d;
}

BallScene::BallScene(int colourFrames) : content(colourFrames) {
    RV_ResetBallContacts();
    g_KnockLimiter = KnockLimiter();
    g_fGameClockMs = 0;
    plat::EngineRandom().Seed(1);
    plat::EngineRandom().ClearScript();

    scene = std::make_unique<Scene>(content.c, true);
    scene->host.graphics.AddMaterial(content.material, 1.0f);
    scene->host.graphics.AddTexture(content.shadeTexture, {{8, 8}}, uint16_t(colourFrames));
    scene->host.graphics.AddTexture(content.ballTexture, {{8, 8}}, uint16_t(colourFrames));

    world = std::make_unique<plat::physics::World>();
    RV_BuildPhysicsWorld(*world, &host, walls, host.ballMaterial, wallMaterial);
    host.world = world.get();
    host.names = &scene->fx->names;
    host.objects = scene->server.get();
    host.ballList = &scene->List(0);
    host.stoneList = &scene->List(1);
    host.colorAutomat = content.aColor;

    CRV_SceneHost* frame = &scene->host;
    ball = std::make_unique<CRV_BallAutomat>(frame, &host);
    arrowAutomat = std::make_unique<CRV_BallArrowAutomat>(frame);
    bombAutomat = std::make_unique<CRV_BombAutomat>(frame, &host);
    colorAutomat = std::make_unique<CRV_ColorAutomat>(frame, &host);
    shurikenAutomat = std::make_unique<CRV_ShurikenAutomat>(frame, &host);
    timeAutomat = std::make_unique<CRV_TimeBallAutomat>(frame, &host);
    starAutomat = std::make_unique<StarBlockAutomat>(frame);
    plainAutomat = std::make_unique<CountingAutomat>(frame);
    scene->host.automats = {ball.get(),           arrowAutomat.get(),    bombAutomat.get(),
                            colorAutomat.get(),   shurikenAutomat.get(), timeAutomat.get(),
                            starAutomat.get(),    plainAutomat.get()};
}

BallScene::~BallScene() {
    // The objects' bodies go with them, before the world.
    scene.reset();
    world.reset();
    RV_ResetBallContacts();
}

CRV_GameObject* BallScene::Create(ResourceID id, float x, float y, float angle, int32_t speed,
                                  int32_t multiplier) {
    CRV_GameObject* o = scene->server->CreateObject(id, nullptr, nullptr);
    if (!o)
        return nullptr;
    o->SetPosition({x, y, 0});
    o->SetBlockFloat(CRV_GameObject::W_LAUNCH_ANGLE, angle);
    o->SetBlockInt(CRV_GameObject::W_LAUNCH_SPEED, speed);
    o->SetBlockInt(CRV_GameObject::W_MULTIPLIER, multiplier);
    return o;
}

void BallScene::Bear(CRV_GameObject* o) {
    for (int i = 0; i < 20 && o->m_nState == STATE_BIRTH; ++i)
        o->Update(10);
}

CRV_GameObject* BallScene::Live(ResourceID id, float x, float y) {
    CRV_GameObject* o = Create(id, x, y);
    Bear(o);
    return o;
}

void BallScene::Step(float ms) { world->Step(ms * 0.001f); }

void BallScene::Frame(float ms) {
    g_fGameClockMs += ms;
    stepper.Advance(*world, ms);
    for (auto& list : scene->host.lists)
        list->UpdateAll(ms);
}

} // namespace balltest
