// The game program.
#include "game/RV_Program.h"

int main(int argc, char** argv) {
    return GameMain(argc, argv);
}
