/*
 * Builds the content and the running scene in which the ball tests work. The content constructor
 * registers names first and then writes the object descriptions, so that a description can refer
 * to IDs already handed out. The scene constructor clears state shared by the whole process, makes
 * the scene from that content, builds the physics world, fills in the host and lists the automats
 * in the order the content named them. A test then creates objects, runs them through their birth
 * and moves time on by whole frames or by bare physics steps.
 */
#include "tests/game/support/BallScene.h"

#include "Kernel/scene/RV_GameObjectServer.h"
#include "Kernel/scene/RV_PathServer.h"
#include "content/SceneWriters.h"

namespace balltest {

BallContent::BallContent(int colourFrames) : shadeFrames(colourFrames) {
    // The sound group is the one group added here; the others used below come from the base
    // struct. It must exist before the sound entries that go into it.
    sounds = c.AddGroup("SoundEvents", NT_SOUND);
    ballNation = c.AddEntry(nations, "BallNation");
    stoneNation = c.AddEntry(nations, "StoneNation");
    effectNation = c.AddEntry(nations, "EffectNation");
    // The order of the automat entries, here and in the second batch below, must match the
    // automats list filled in the BallScene constructor, because an entry's number is used as an
    // index into that list. A new automat has to be added at the same place in both.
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

    // Writes one description under its ID, first adding a mount record for each child in the order
    // given. Only the child's ID is set, so the rest of the record keeps its defaults. The
    // description is taken over and destroyed on return.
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
    // The only ball here with a texture in its own slot 0. Its shade child has another texture in
    // the same slot, and the scene gives both textures the same number of frames.
    auto colourDesc = Desc(ballNation, aColor, BALL_ORDINARY);
    colourDesc->m_pSlots[0] = std::make_unique<TextureSlotRecord>();
    colourDesc->m_pSlots[0]->nTextureID = ballTexture;
    put(colour, std::move(colourDesc), {part, shade});
    // The three special balls have an automat of their own and the kinds 3, 4 and 5; the star
    // below continues with 6.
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
    // The same arrow ID is listed four times on purpose: put adds a record for each, so the
    // description has four children made from one object description.
    put(arrows, Desc(effectNation, aArrow, 0), {arrow, arrow, arrow, arrow});

    ball1Nation = c.AddEntry(nations, "Ball1Nation");
    prizeNation = c.AddEntry(nations, "PrizeNation");
    aSpawn = c.AddEntry(automats, "SpawnAutomat");
    aStone = c.AddEntry(automats, "StoneAutomat");
    aFlower = c.AddEntry(automats, "FlowerAutomat");
    aRing = c.AddEntry(automats, "FlowerKrugAutomat");
    aVolna = c.AddEntry(automats, "VolnaAutomat");
    aSmoke = c.AddEntry(automats, "SmokeAutomat");
    aClock = c.AddEntry(automats, "ClockAutomat");
    aBlick = c.AddEntry(automats, "BlickAutomat");
    aExplosion = c.AddEntry(automats, "ExplosionAutomat");
    aEye = c.AddEntry(automats, "EyeAutomat");
    aBallStar = c.AddEntry(automats, "BallStarAutomat");
    aColorStar = c.AddEntry(automats, "ColorStarAutomat");
    combo = c.AddEntry(sounds, "sКомба");
    assembled = c.AddEntry(sounds, "sСборкаЗадания");
    birth = c.AddEntry(sounds, "sРождение");
    explosionTexture = c.AddEntry(textures, "Boom.tex", "t");

    digit = c.AddEntry(objects, "Digit.god");
    flower = c.AddEntry(objects, "Flower.god");
    ring = c.AddEntry(objects, "FlowerKrug.god");
    spawner = c.AddEntry(objects, "Spawner.god");
    rock = c.AddEntry(objects, "Rock.god");
    prize = c.AddEntry(objects, "Prize.god");
    ball1 = c.AddEntry(objects, "Ball1.god");
    fxVolna = c.AddEntry(objects, "fxVolna.god");
    fxSmoke = c.AddEntry(objects, "fxSmoke.god");
    fxClock = c.AddEntry(objects, "fxClock.god");
    fxBlick = c.AddEntry(objects, "fxBlick.god");
    fxExplosion = c.AddEntry(objects, "fxExplosion.god");
    fxEye = c.AddEntry(objects, "fxEye.god");
    fxBallStar = c.AddEntry(objects, "fxBallStar.god");
    fxColorStar = c.AddEntry(objects, "fxColorStar.god");
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            for (int o = 0; o < 2; ++o) {
                // The name carries the indices: a = 1, b = 2, o = 1 gives "B12s.god", a ball with
                // the colours 1 and 2 and orientation 1. The loops make 4 * 4 * 2 = 32 such balls,
                // pairs of equal colours included.
                const std::string name = "B" + std::to_string(a) + std::to_string(b) +
                                         (o ? "s" : "v") + ".god";
                twoColour[a][b][o] = c.AddEntry(objects, name);
                put(twoColour[a][b][o], twoColours(a, b, uint8_t(o)));
            }
    kindSix = c.AddEntry(objects, "KindSix.god");
    // It shares kind 6 with the star but belongs to the nation of the balls, so code that goes
    // through the balls can meet a kind other than those of the balls above.
    put(kindSix, Desc(ballNation, aPlain, 6));
    mark = c.AddEntry(objects, "Mark.god");
    put(mark, Desc(ball1Nation, RV_NONE_ID, 0));

    put(digit, Desc(effectNation, aPlain, 0));
    put(flower, Desc(effectNation, aFlower, 0), {part});
    put(ring, Desc(effectNation, aRing, 0));
    put(spawner, Desc(effectNation, aSpawn, 0));
    auto rockDesc = Desc(stoneNation, aStone, 0);
    // The box is set beside the default diameter of 40 and does not replace it, so the rock's
    // header carries both.
    rockDesc->m_Header.fBoxWidth = 200;
    rockDesc->m_Header.fBoxHeight = 20;
    put(rock, std::move(rockDesc));
    put(prize, Desc(prizeNation, aPlain, 0));
    put(ball1, Desc(ball1Nation, aPlain, 0));
    put(fxVolna, Desc(effectNation, aVolna, 0));
    put(fxSmoke, Desc(effectNation, aSmoke, 0));
    put(fxClock, Desc(effectNation, aClock, 0));
    put(fxBlick, Desc(effectNation, aBlick, 0));
    auto boom = Desc(effectNation, aExplosion, 0);
    // The texture goes into the slot of the live state, not slot 0 by number, and that slot also
    // carries the duration, 800 ms.
    boom->m_pSlots[STATE_LIVE] = std::make_unique<TextureSlotRecord>();
    boom->m_pSlots[STATE_LIVE]->nTextureID = explosionTexture;
    boom->m_pSlots[STATE_LIVE]->fDuration = kExplosionMs;
    put(fxExplosion, std::move(boom));
    put(fxEye, Desc(effectNation, aEye, 0));
    put(fxBallStar, Desc(effectNation, aBallStar, 0), {part});
    put(fxColorStar, Desc(effectNation, aColorStar, 0), {part});

    // Three short paths to the right and down, 100 units long.
    for (int i = 0; i < 3; ++i) {
        CRV_Path path;
        path.Nodes().resize(2);
        path.Nodes()[1].x = 100;
        // Both nodes have their places before the first tangent is worked out. The names count
        // from 1, so flowerPath[0] is "FlowerPath1.pth".
        path.UpdateTangents(0);
        path.UpdateTangents(1);
        flowerPath[i] = content::AddPath(c, paths, "FlowerPath" + std::to_string(i + 1) + ".pth",
                                         path);
    }
}

// Fills the header fields common to all the descriptions here: the one shared material and a flat
// square as wide as the diameter, 40 by 40 by 1 by default. The caller gets it unwritten and may
// still change it before handing it to put.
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
    // The contacts, the knock limiter, the clock and the random source outlive a scene, so each
    // new scene starts them afresh. Without this a test's result could depend on the tests run
    // before it.
    RV_ResetBallContacts();
    g_KnockLimiter = KnockLimiter();
    g_fGameClockMs = 0;
    // The fixed seed makes random choices repeat from run to run, and clearing the script drops
    // values an earlier test may have queued.
    plat::EngineRandom().Seed(1);
    plat::EngineRandom().ClearScript();

    scene = std::make_unique<Scene>(content.c, true);
    scene->host.graphics.AddMaterial(content.material, 1.0f);
    scene->host.graphics.AddTexture(content.shadeTexture, {{8, 8}}, uint16_t(colourFrames));
    scene->host.graphics.AddTexture(content.ballTexture, {{8, 8}}, uint16_t(colourFrames));
    scene->host.graphics.AddTexture(content.explosionTexture, {{8, 8}},
                                    uint16_t(BallContent::kExplosionFrames));

    world = std::make_unique<plat::physics::World>();
    // The world is built before host.world is set, so the host still answers null for it during
    // this call. The ball material is the host's own field, while the wall material is the scene's
    // and is copied to the host afterwards.
    RV_BuildPhysicsWorld(*world, &host, walls, host.ballMaterial, wallMaterial);
    host.wallMaterial = wallMaterial;
    host.world = world.get();
    host.names = &scene->fx->names;
    host.objects = scene->server.get();
    // The list numbers follow the order in which the nations were added: balls 0, stones 1,
    // effects 2, then 3 and 4 from the second batch. The host is not given the effects' list.
    host.ballList = &scene->List(0);
    host.stoneList = &scene->List(1);
    host.colorAutomat = content.aColor;
    host.ball1List = &scene->List(3);
    host.prizeList = &scene->List(4);
    host.io = scene->fx->io.get();
    host.paths = scene->servers->GetPathServer();

    CRV_SceneHost* frame = &scene->host;
    // The automats keep working with this one host, whose getters read its fields at each call, so
    // a test can change the pointer, gravity or level state after the scene is made.
    ball = std::make_unique<CRV_BallAutomat>(frame, &host);
    arrowAutomat = std::make_unique<CRV_BallArrowAutomat>(frame);
    bombAutomat = std::make_unique<CRV_BombAutomat>(frame, &host);
    colorAutomat = std::make_unique<CRV_ColorAutomat>(frame, &host);
    shurikenAutomat = std::make_unique<CRV_ShurikenAutomat>(frame, &host);
    timeAutomat = std::make_unique<CRV_TimeBallAutomat>(frame, &host);
    starAutomat = std::make_unique<StarBlockAutomat>(frame);
    plainAutomat = std::make_unique<CountingAutomat>(frame);
    spawnAutomat = std::make_unique<CRV_SpawnAutomat>(frame, &host);
    stoneAutomat = std::make_unique<CRV_StoneAutomat>(frame, &host);
    flowerAutomat = std::make_unique<CRV_FlowerAutomat>(frame, &host);
    ringAutomat = std::make_unique<CRV_FlowerKrugAutomat>(frame);
    volnaAutomat = std::make_unique<CRV_VolnaAutomat>(frame);
    smokeAutomat = std::make_unique<CRV_SmokeAutomat>(frame);
    clockAutomat = std::make_unique<CRV_ClockAutomat>(frame);
    blickAutomat = std::make_unique<CRV_BlickAutomat>(frame);
    explosionAutomat = std::make_unique<CRV_ExplosionAutomat>(frame);
    eyeAutomat = std::make_unique<CRV_EyeAutomat>(frame);
    ballStarAutomat = std::make_unique<CRV_BallStarAutomat>(frame);
    colorStarAutomat = std::make_unique<CRV_ColorStarAutomat>(frame);
    // Made along with the others but left out of the list below, where the block-only star holds
    // the place until UseFlyingStars is called.
    flyingStarAutomat = std::make_unique<CRV_StarAutomat>(frame, &host);
    // The list holds plain pointers; the unique_ptr members of the scene own the automats.
    scene->host.automats = {ball.get(),           arrowAutomat.get(),    bombAutomat.get(),
                            colorAutomat.get(),   shurikenAutomat.get(), timeAutomat.get(),
                            starAutomat.get(),    plainAutomat.get(),    spawnAutomat.get(),
                            stoneAutomat.get(),   flowerAutomat.get(),   ringAutomat.get(),
                            volnaAutomat.get(),   smokeAutomat.get(),    clockAutomat.get(),
                            blickAutomat.get(),   explosionAutomat.get(), eyeAutomat.get(),
                            ballStarAutomat.get(), colorStarAutomat.get()};
}

// Replaces the star's automat in the list only. Stars that exist already are not attached again,
// so call it before creating them.
void BallScene::UseFlyingStars() {
    scene->host.automats.at(size_t(EntryOfID(content.aStar))) = flyingStarAutomat.get();
}

// The scene is torn down in the body, while the automats are still alive, since members are
// destroyed only after the body has run.
BallScene::~BallScene() {
    // The objects' bodies go with them, before the world.
    scene.reset();
    world.reset();
    // Cleared last, once the bodies that could have made contacts are gone, so that nothing is
    // carried into the next test.
    RV_ResetBallContacts();
}

// Returns null when the server makes no object. The launch values go into the object's block after
// creation and before its first update; the angle is stored as a float, the speed and the
// multiplier as integers.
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
    // At most 20 updates of 10 ms, 200 ms in all. An object still in its birth after that is left
    // so without an error, and the game clock does not move.
    for (int i = 0; i < 20 && o->m_nState == STATE_BIRTH; ++i)
        o->Update(10);
}

CRV_GameObject* BallScene::Live(ResourceID id, float x, float y) {
    CRV_GameObject* o = Create(id, x, y);
    Bear(o);
    return o;
}

// Turns milliseconds into the seconds the world expects, 10 ms into 0.01. The stepper, the game
// clock and the objects' updates are all bypassed.
void BallScene::Step(float ms) { world->Step(ms * 0.001f); }

void BallScene::Frame(float ms) {
    // The clock moves first, so the physics step and the updates both see the new time. The lists
    // come last and so work with the positions after the step.
    g_fGameClockMs += ms;
    stepper.Advance(*world, ms);
    for (auto& list : scene->host.lists)
        list->UpdateAll(ms);
}

} // namespace balltest
