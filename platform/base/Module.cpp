#include "platform/base/Module.h"

#include <dlfcn.h>

#include "platform/base/Paths.h"

namespace plat {

void* LoadModuleEntry(const std::string& fileName, const char* entry, std::string& error) {
    // Never from the current folder: ProgramFolder gives "." when it cannot tell, and the loader
    // does not look there for a bare name.
    const std::string folder = ProgramFolder();
    const std::string beside = folder + "/" + fileName;
    const std::string& path = folder != "." && FileExists(beside) ? beside : fileName;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = why ? why : path + ": cannot be loaded";
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(handle, entry);
    if (address == nullptr) {
        const char* why = ::dlerror();
        error = why ? why : path + ": " + entry + ": undefined symbol";
        ::dlclose(handle);
        return nullptr;
    }
    return address;
}

} // namespace plat
