// velmorin-content: builds the resource pack and the loose tree from a content description.
#include "content/ContentBuilder.h"
#include "content/Description.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: velmorin-content DESCRIPTION.json [--out FOLDER] [--all-loose] [--check]\n"
                 "  --out FOLDER  write FOLDER/RESOURCE/Resource.tdf and the loose entries under\n"
                 "                FOLDER/SRC_Resource (default: the current folder)\n"
                 "  --all-loose   write every entry to the loose tree and no pack\n"
                 "  --check       only check the description\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string description, out = ".";
    bool allLoose = false, checkOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--all-loose")
            allLoose = true;
        else if (arg == "--check")
            checkOnly = true;
        else if (!arg.empty() && arg[0] != '-' && description.empty())
            description = arg;
        else
            return Usage();
    }
    if (description.empty())
        return Usage();
    try {
        const content::Description d = content::LoadDescription(description);
        const auto problems = content::CheckContent(d.content, d.rules);
        for (const auto& p : problems)
            std::fprintf(stderr, "velmorin-content: %s\n", p.c_str());
        if (!problems.empty())
            return 1;
        if (checkOnly)
            return 0;
        if (allLoose) {
            content::WriteLooseTree(d.content, out, content::LooseScope::All);
        } else {
            content::WritePack(d.content, out + "/RESOURCE/Resource.tdf");
            content::WriteLooseTree(d.content, out, content::LooseScope::LooseOnly);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmorin-content: %s\n", e.what());
        return 1;
    }
    return 0;
}
