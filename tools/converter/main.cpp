#include "tools/converter/App.h"
#include "tools/converter/OutputFiles.h"

int main(int argc, char** argv) {
    // Before any thread: Ctrl-C and TERM then remove the .part being written.
    tollvane::RemovePartsOnSignals();
    return tollvane::RunTollvane(argc, argv);
}
