#include "tools/converter/App.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <latch>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tools/converter/DisplayText.h"
#include "tools/converter/GtkView.h"
#include "tools/converter/ListFile.h"
#include "tools/converter/TerminalView.h"
#include "tools/converter/Worker.h"

namespace tollvane {

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

int TerminalColumns(int fd) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
}

// Where the window view's module is looked for, from the program's folder: beside it (the
// build tree), then where an install puts it (bin/ and lib/velmorin/ under one prefix).
constexpr const char* kWindowViewPlaces[] = {".", "../lib/velmorin"};

// The window view, from its module; null when there is no display or no module.
std::unique_ptr<ProgressView> OpenWindowView() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return nullptr;
    }
    for (const char* place : kWindowViewPlaces) {
        const std::filesystem::path module = program.parent_path() / place / kWindowViewModule;
        // Kept loaded for the rest of the run: the view's code is in it.
        void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            continue;
        }
        using Open = ProgressView* (*)();
        const auto open = reinterpret_cast<Open>(::dlsym(handle, kWindowViewEntry));
        return std::unique_ptr<ProgressView>(open != nullptr ? open() : nullptr);
    }
    return nullptr;
}

std::unique_ptr<ProgressView> MakeView() {
    const bool terminal = ::isatty(STDOUT_FILENO) != 0;
    // Output that is not a terminal means a script, a log or a CI job is watching, whatever
    // stdin is: a window there would wait on its first error box for ever.
    if (terminal && HasDisplay()) {
        if (std::unique_ptr<ProgressView> window = OpenWindowView()) {
            return window;
        }
    }
    return std::make_unique<TerminalView>(stdout, stderr, terminal,
                                          terminal ? TerminalColumns(STDOUT_FILENO) : 0);
}

} // namespace

std::string ListPathFromArgs(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            path.push_back(' ');
        }
        path += argv[i];
    }
    return path;
}

int RunTollvane(int argc, char** argv) {
    const std::string listPath = ListPathFromArgs(argc, argv);
    if (listPath.empty()) {
        return 1;
    }
    // Non-blocking, so that a FIFO with no writer cannot hold the start up; only a regular file
    // is read as the list (a device such as /dev/zero would never end).
    const int fd = ::open(listPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return 1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        std::fprintf(stderr, "Error: %s\n",
                     ToDisplayText(FormatMessage(kListNotAFile, listPath)).c_str());
        return 1;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> list(::fdopen(fd, "rb"), std::fclose);
    if (!list) {
        ::close(fd);
        return 1;
    }
    FileListInput input(list.get());
    const std::vector<WaveGroup> groups = ReadList(input);
    // A list that opens but cannot be read (a folder, a failing disk) is as good as missing:
    // converting what was read before the error would pass for a complete run.
    if (input.Failed()) {
        return 1;
    }

    std::unique_ptr<ProgressView> view = MakeView();
    std::latch ready(1);
    std::size_t errors = 0;
    std::thread worker([&] { errors = ConvertThreadProc(groups, *view, ready); });
    view->run(ready);
    // The worker reads the groups until it returns; they are freed only after this.
    worker.join();
    return errors == 0 ? 0 : 1;
}

} // namespace tollvane
