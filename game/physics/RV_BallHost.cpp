/*
 * Looks up the resource IDs the balls need, one fixed name at a time, and returns them as a table.
 * CRV_BallHost::Names calls it on first use and keeps the result.
 */
#include "game/physics/RV_BallHost.h"

RV_BallNames RV_ResolveBallNames(CRV_NameServer* names) {
    RV_BallNames n;
    // Without a name server every ID stays RV_NONE_ID. Names() still marks the table as resolved,
    // so the server has to be there before the first call.
    if (!names)
        return n;
    // The literal itself is the lookup key, so its spelling and encoding must stay as they are.
    n.idBlue = names->GetIDByName("Синий.god");
    n.idStone = names->GetIDByName("Каменный.god");
    n.idColour = names->GetIDByName("Цветной.god");
    n.idKnock = names->GetIDByName("sСтуканье");
    n.idPetrify = names->GetIDByName("sОкаменение");
    n.idDeath = names->GetIDByName("sСмерть");
    n.idAction = names->GetIDByName("sДействие");
    n.idTransform = names->GetIDByName("sПревращение");
    n.idRipple = names->GetIDByName("volna.god");
    n.idParticle = names->GetIDByName("BallStar.god");
    n.idGlow = names->GetIDByName("BallsGlow.god");
    n.idArrows = names->GetIDByName("BallArrow.god");
    // The index is the number in the name minus 2: "X4.god" is at 2.
    n.idOverlay[0] = names->GetIDByName("X2.god");
    n.idOverlay[1] = names->GetIDByName("X3.god");
    n.idOverlay[2] = names->GetIDByName("X4.god");
    n.idExplosion = names->GetIDByName("BombExplosion.god");
    n.idStar = names->GetIDByName("Звезда.god");
    n.idTimeEffect = names->GetIDByName("_Time.god");
    n.idCombo = names->GetIDByName("sКомба");
    n.idAssembled = names->GetIDByName("sСборкаЗадания");
    n.idBirth = names->GetIDByName("sРождение");
    n.idBomb = names->GetIDByName("Бомба.god");
    n.idShuriken = names->GetIDByName("Шурикен.god");
    n.idFlower = names->GetIDByName("Flower.god");
    n.idFlowerRing = names->GetIDByName("FlowerKrug.god");
    n.idFlowerPath[0] = names->GetIDByName("FlowerPath1.pth");
    n.idFlowerPath[1] = names->GetIDByName("FlowerPath2.pth");
    n.idFlowerPath[2] = names->GetIDByName("FlowerPath3.pth");
    return n;
}
