// The game program.
#include "RV_Program.h"

int main(int argc, char** argv) {
    return GameMain(argc, argv);
}
