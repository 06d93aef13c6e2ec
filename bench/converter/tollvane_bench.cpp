// Converts the same set of generated Ogg Vorbis files (four minutes of 44.1 kHz stereo) with
// tollvane and with oggdec, one after the other, and prints the ratio of their times. Both
// are bound by libvorbis, so extra copying or small writes in tollvane show up here.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/converter/Support.h"

extern char** environ;

namespace {

constexpr int kFiles = 6;
constexpr long kSecondsEach = 40;

struct Fixture {
    tollvane::test::TempDir dir;
    std::vector<std::string> inputs;
    std::string list;

    Fixture() {
        std::filesystem::create_directory(dir / "tollvane");
        std::filesystem::create_directory(dir / "oggdec");
        std::string text;
        for (int i = 0; i < kFiles; ++i) {
            const auto ogg = tollvane::test::MakeOgg(2, 44100, 44100 * kSecondsEach);
            const std::string name = "track" + std::to_string(i);
            // oggdec writes its WAVE beside its input; tollvane where the list says.
            const std::string input = (dir / "oggdec" / (name + ".ogg")).string();
            tollvane::test::WriteBytes(input, ogg);
            inputs.push_back(input);
            text += "wav==========\r\n" + (dir / "tollvane" / (name + ".wav")).string() + "\r\n" +
                    input + "\r\nend==========\r\n";
        }
        list = (dir / "list.txt").string();
        tollvane::test::WriteText(list, text);
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// Runs a program with no display and its output discarded; true when it exits with 0.
bool Run(std::vector<std::string> args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
            env.emplace_back(*e);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Tollvane(benchmark::State& state) {
    Fixture& f = Files();
    for (auto _ : state) {
        if (!Run({TOLLVANE_EXE, f.list})) {
            state.SkipWithError("tollvane failed");
            return;
        }
    }
}

void BM_Oggdec(benchmark::State& state) {
    Fixture& f = Files();
    std::vector<std::string> args{"oggdec", "--quiet"};
    args.insert(args.end(), f.inputs.begin(), f.inputs.end());
    for (auto _ : state) {
        if (!Run(args)) {
            state.SkipWithError("oggdec failed (is vorbis-tools installed?)");
            return;
        }
    }
}

BENCHMARK(BM_Tollvane)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Oggdec)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Files(); // generate the inputs before anything is timed
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = reporter.times.find("BM_Tollvane/iterations:5/real_time");
    const auto o = reporter.times.find("BM_Oggdec/iterations:5/real_time");
    if (t != reporter.times.end() && o != reporter.times.end() && o->second > 0) {
        std::printf(
            "%d files, %ld s of 44.1 kHz stereo each: tollvane / oggdec time ratio = %.3f\n",
            kFiles, kSecondsEach, t->second / o->second);
    }
    benchmark::Shutdown();
    return 0;
}
