#include "platform/base/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <vector>

#include "platform/base/Paths.h"

namespace plat {
namespace {

// The folders the loader searches for the program's own libraries, in its order
// ($LD_LIBRARY_PATH, the program's run path, the system's folders). A bare name handed to dlopen
// would be searched for the object that calls it, which a sanitizer's interceptor replaces.
std::vector<std::string> ProgramSearchPath() {
    std::vector<std::string> folders;
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (self == nullptr)
        return folders;
    Dl_serinfo size{};
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<unsigned char> buffer(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
        *info = size;
        if (::dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 &&
            ::dlinfo(self, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                if (info->dls_serpath[i].dls_name && *info->dls_serpath[i].dls_name)
                    folders.emplace_back(info->dls_serpath[i].dls_name);
    }
    ::dlclose(self);
    return folders;
}

// Where `fileName` is: beside the program, else the first of the search folders that holds it.
// The bare name when none does (the loader then gives its reason).
std::string FindModule(const std::string& fileName) {
    // Never from the current folder: ProgramFolder gives "." when it cannot tell.
    const std::string folder = ProgramFolder();
    if (folder != "." && FileExists(folder + "/" + fileName))
        return folder + "/" + fileName;
    for (const std::string& searched : ProgramSearchPath())
        if (searched.front() == '/' && FileExists(searched + "/" + fileName))
            return searched + "/" + fileName;
    return fileName;
}

} // namespace

void* LoadModuleEntry(const std::string& fileName, const char* entry, std::string& error) {
    const std::string path = FindModule(fileName);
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
