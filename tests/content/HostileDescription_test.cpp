// Descriptions no one would write by hand, as a script or a fuzzer may: the tool refuses them
// with a message naming the file, quickly, and never crashes.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "content/ContentBuilder.h"
#include "content/Description.h"
#include "tests/support/TempDir.h"

namespace {

struct ToolRun {
    int status = -1; // the exit status, or -1 when it did not exit (a crash)
    std::string err;
};

ToolRun RunToolOn(const TempDir& dir, const std::string& description) {
    const std::string err = dir / "err.txt";
    const int raw = std::system((std::string(VELMORIN_CONTENT_TOOL) + " '" + description +
                                 "' --check >/dev/null 2>'" + err + "'")
                                    .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(err)};
}

TEST(HostileDescription, DeepNestingIsRefusedWithTheFileNamed) {
    TempDir dir;
    const struct {
        const char* name;
        std::string json;
    } cases[] = {
        {"a bare array", std::string(20000, '[') + std::string(20000, ']')},
        {"inside the groups",
         R"({"groups": [{"name": "G", "type": 4, "entries": [{"name": "a", "hex": )" +
             std::string(20000, '[') + std::string(20000, ']') + "}]}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "deep.json";
        std::ofstream(path) << c.json;
        const ToolRun run = RunToolOn(dir, path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "velmorin-content: " + path +
                               ": the description is not JSON: arrays and objects nested more "
                               "than 64 deep\n");
    }
}

// Tens of thousands of groups: more than the name table holds. Merging groups by name was
// quadratic (over two minutes for these); now the count is refused in about a second.
TEST(HostileDescription, SeventyThousandGroupsAreRefusedQuickly) {
    std::string json = R"({"engine_ids": false, "groups": [)";
    for (int g = 0; g < 70000; ++g)
        json += (g ? "," : "") + std::string(R"({"name": "G)") + std::to_string(g) +
                R"(", "type": 50, "entries": []})";
    json += "]}";
    const auto start = std::chrono::steady_clock::now();
    const content::Description d = content::ParseDescription(json, "/nonexistent");
    const auto problems = content::CheckContent(d.content, d.rules);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front(), "more than 65534 groups");
    // Far above the time it takes even under a sanitizer, far below the quadratic time.
    EXPECT_LT(seconds, 30.0);
}

} // namespace
