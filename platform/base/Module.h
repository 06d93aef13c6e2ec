#pragma once
// Modules: shared objects of this program that hold what few runs use and whose libraries are
// large (GTK for dialogs, libcurl for the online features). They are loaded when first needed,
// so that a start does not pay for binding those libraries.
#include <string>

namespace plat {

// Loads the module file `fileName` (a bare name) and returns the address of its function
// `entry`. The module is looked for beside the program (where the game and its modules are
// installed and built), else in the folders the loader searches for the program's libraries
// (test programs, through their run path); never in the current folder. It stays loaded for the
// rest of the run. Null when the module or its
// entry cannot be loaded; `error` then holds the system's reason, which names the file.
void* LoadModuleEntry(const std::string& fileName, const char* entry, std::string& error);

} // namespace plat
