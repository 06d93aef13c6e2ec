// velmorin-content: builds the resource pack and the loose tree from a content description.
#include "content/ContentBuilder.h"
#include "content/Description.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Status 1 covers both a description that fails its checks and an exception while loading or
// writing; 2 means the command line was wrong. Success, --help and a passed --check return 0.
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::FILE* to) {
    std::fprintf(
        to,
        "usage: velmorin-content DESCRIPTION.json [--out FOLDER] [--all-loose] [--check]\n"
        "  --out FOLDER  write FOLDER/RESOURCE/Resource.tdf and the loose entries under\n"
        "                FOLDER/SRC_Resource, replacing the previous ones only when all is\n"
        "                written (default: the current folder)\n"
        "  --all-loose   the development form: every entry in SRC_Resource, and a\n"
        "                Resource.tdf that holds only the name table\n"
        "  --check       only check the description\n"
        "  --help        this text\n\n");
    // The long format description is printed only when help was asked for, so a wrong command line
    // leaves just the short usage on stderr.
    if (to == stdout)
        std::fputs(content::kFormatHelp, to);
}

} // namespace

int main(int argc, char** argv) {
    std::string description, out = ".";
    bool allLoose = false, checkOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        // A trailing --out has no value, so it fails this test and, starting with a dash, ends in
        // the usage branch. Otherwise the next argument is taken unexamined: "--out --check" names
        // a folder "--check" and does not turn on check mode.
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--all-loose")
            allLoose = true;
        else if (arg == "--check")
            checkOnly = true;
        else if (!arg.empty() && arg[0] != '-' && description.empty())
            description = arg;
        else {
            // An unknown option, an empty argument and a second description all end here.
            PrintUsage(stderr);
            return kExitUsage;
        }
    }
    if (description.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    try {
        const content::Description d = content::LoadDescription(description);
        // The findings come back as a list, so one run prints them all, and nothing is written
        // unless the list is empty.
        const auto problems = content::CheckContent(d.content, d.rules);
        for (const auto& p : problems)
            std::fprintf(stderr, "velmorin-content: %s\n", p.c_str());
        if (!problems.empty())
            return kExitProblems;
        // Stands after the checks and before WriteOutput, so --check leaves the output folder
        // untouched.
        if (checkOnly) {
            std::printf("velmorin-content: %s is sound\n", description.c_str());
            return 0;
        }
        const auto written = content::WriteOutput(d.content, out,
                                                  allLoose ? content::OutputForm::Development
                                                           : content::OutputForm::Pack);
        std::printf("velmorin-content: wrote %s (%zu bytes%s) and %zu files under %s\n",
                    written.packPath.c_str(), written.packBytes,
                    allLoose ? ", the name table only" : "", written.looseFiles,
                    written.treePath.c_str());
        if (written.programFiles > 0)
            std::printf("velmorin-content: wrote %zu files of the program folder under %s\n",
                        written.programFiles, out.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmorin-content: %s\n", e.what());
        return kExitProblems;
    }
    return 0;
}
