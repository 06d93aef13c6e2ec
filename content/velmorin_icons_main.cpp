// velmorin-icons: writes the desktop icons of the game, drawn by the content painter, into a
// hicolor icon theme tree. Run by the build; not installed.
#include "content/ContentBuilder.h"
#include "content/demo/DemoPictures.h"
#include "platform/render/Image.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: velmorin-icons FOLDER  (writes FOLDER/hicolor/NxN/apps/velmorin.png)\n",
                   stderr);
        return 2;
    }
    // The sizes desktops ask the theme for, from menus and panels up to large launchers.
    constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    try {
        for (const int size : kSizes) {
            std::vector<uint8_t> png;
            std::string error;
            if (!plat::WritePng(content::DrawProgramIcon(size), png, &error))
                throw content::ContentError("PNG: " + error);
            const std::string dims = std::to_string(size) + "x" + std::to_string(size);
            const std::filesystem::path dir =
                std::filesystem::path(argv[1]) / "hicolor" / dims / "apps";
            std::filesystem::create_directories(dir);
            std::ofstream out(dir / "velmorin.png", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            if (!out.flush())
                throw content::ContentError("cannot write " + (dir / "velmorin.png").string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmorin-icons: %s\n", e.what());
        return 1;
    }
    return 0;
}
