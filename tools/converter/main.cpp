#include "tools/converter/App.h"

int main(int argc, char** argv) {
    return tollvane::RunTollvane(argc, argv);
}
