// Tollvane against a one-at-a-time oggdec loop, whole processes timed from outside:
// - 20 one-file groups of generated 44.1 kHz stereo, 30 to 100 s each (about 220 MiB of sound);
// - one group joining six of those files (about 58 MiB), for the peak memory of a large group.
// Each round runs the oggdec loop and tollvane in turn on both sets; the figures are medians over
// the rounds (ratios are taken round by round, so a machine whose load drifts still compares
// like with like). The 20 files are also decoded by oggdec run as many at a time as there are
// cores to run on: independent processes that share nothing, the most a busy machine lets this
// run's processes have. The cores each used (CPU / wall) tell a program that waits on itself
// from one that the machine's other work keeps from its cores: with the kernel's session groups
// on (sched_autogroup), a busy core is shared between sessions first, so all threads of this
// run together get about one session's part. Wall time, CPU time (user + system of the finished children) and peak memory
// (the largest child) come from the kernel's accounting of each child. Every WAVE file tollvane
// writes is compared byte for byte with oggdec's: the one-file groups whole, the joined group's
// sound with oggdec's six outputs one after the other.
//
//     tollvane_bench [ROUNDS [TOLLVANE]]      (ROUNDS 3; TOLLVANE the one built beside this)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/converter/Support.h"
#include "tools/converter/Worker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tollvane::test::Bytes;

constexpr int kFiles = 20;
constexpr double kShortest = 30.0;
constexpr double kLongest = 100.0;
constexpr long kRate = 44100;
// The files joined into the large group: six of about a minute each.
constexpr int kGroupFirst = 5;
constexpr int kGroupFiles = 6;
constexpr std::size_t kWaveHeader = 44;

struct Usage {
    double wall = 0; // s
    double cpu = 0;  // s, user + system
    long peakKiB = 0;
    bool ok = true;
};

using Command = std::vector<std::string>;

// Starts one program with no display, its output thrown away. False when it cannot start.
bool Start(Command args, pid_t& pid) {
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
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

// Runs the commands, `atOnce` at a time, in order; their usage from the kernel: the wall time
// of them all, the CPU time they took together, the largest peak.
Usage RunHere(const std::vector<Command>& commands, std::size_t atOnce) {
    Usage usage;
    const auto start = std::chrono::steady_clock::now();
    std::size_t next = 0;
    std::size_t running = 0;
    while (next < commands.size() || running > 0) {
        while (running < atOnce && next < commands.size()) {
            pid_t pid = 0;
            if (Start(commands[next++], pid)) {
                ++running;
            } else {
                usage.ok = false;
            }
        }
        if (running == 0) {
            break;
        }
        int status = 0;
        rusage ru {};
        if (::wait4(-1, &status, 0, &ru) < 0) {
            usage.ok = false;
            break;
        }
        --running;
        usage.cpu += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
        usage.peakKiB = std::max(usage.peakKiB, ru.ru_maxrss);
        usage.ok = usage.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return usage;
}

// A child's peak memory as the kernel counts it starts at the peak of the process that started
// it (whose memory it shares until it runs its program). The programs are therefore started by
// a small launcher forked before the fixtures are made, not by this process.
class Launcher {
public:
    Launcher() {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) {
            std::perror("pipe");
            std::exit(2);
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            Serve(toChild[0], fromChild[1]);
            std::_Exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_to = toChild[1];
        m_from = fromChild[0];
    }
    ~Launcher() {
        ::close(m_to);
        ::close(m_from);
        ::waitpid(m_pid, nullptr, 0);
    }

    // Runs the commands in the launcher, `atOnce` at a time.
    Usage Run(const std::vector<Command>& commands, std::size_t atOnce = 1) {
        // The number at once, then each command: its count of arguments and each argument
        // ended by a NUL.
        std::string request = std::to_string(atOnce);
        request.push_back('\0');
        for (const Command& args : commands) {
            request += std::to_string(args.size());
            request.push_back('\0');
            for (const std::string& a : args) {
                request += a;
                request.push_back('\0');
            }
        }
        const auto size = static_cast<std::uint32_t>(request.size());
        Usage usage;
        usage.ok = false;
        if (!WriteAll(m_to, &size, sizeof size) || !WriteAll(m_to, request.data(), size) ||
            !ReadAll(m_from, &usage, sizeof usage)) {
            usage.ok = false;
        }
        return usage;
    }

private:
    static bool WriteAll(int fd, const void* data, std::size_t bytes) {
        const auto* p = static_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::write(fd, p, bytes);
            if (n <= 0) {
                return false;
            }
            p += n;
            bytes -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool ReadAll(int fd, void* data, std::size_t bytes) {
        auto* p = static_cast<char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::read(fd, p, bytes);
            if (n <= 0) {
                return false;
            }
            p += n;
            bytes -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static void Serve(int in, int out) {
        std::uint32_t size = 0;
        while (ReadAll(in, &size, sizeof size)) {
            std::string request(size, '\0');
            if (!ReadAll(in, request.data(), size)) {
                return;
            }
            std::vector<std::string> words;
            for (std::size_t at = 0; at < request.size();) {
                const std::size_t end = request.find('\0', at);
                words.push_back(request.substr(at, end - at));
                at = end + 1;
            }
            const auto atOnce = static_cast<std::size_t>(std::stoul(words.at(0)));
            std::vector<Command> commands;
            for (std::size_t w = 1; w < words.size();) {
                const auto count = static_cast<std::size_t>(std::stoul(words[w++]));
                commands.emplace_back(words.begin() + static_cast<long>(w),
                                      words.begin() + static_cast<long>(w + count));
                w += count;
            }
            const Usage usage = RunHere(commands, std::max<std::size_t>(atOnce, 1));
            if (!WriteAll(out, &usage, sizeof usage)) {
                return;
            }
        }
    }

    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
};

Launcher* g_launcher = nullptr;

Usage Run(const Command& args) {
    return g_launcher->Run({args});
}

// oggdec on each file, each to its own WAVE file: `atOnce` at a time (1: one after the other).
Usage Oggdec(const std::vector<std::string>& inputs, const fs::path& outFolder,
             std::size_t atOnce = 1) {
    std::vector<Command> commands;
    for (const std::string& input : inputs) {
        commands.push_back({"oggdec", "--quiet", "-o",
                            (outFolder / (fs::path(input).stem().string() + ".wav")).string(),
                            input});
    }
    return g_launcher->Run(commands, atOnce);
}

double LoadAverage() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(f);
    }
    return load;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2]
                                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Series {
    std::vector<double> wall, cpu, peakMiB;
    void Add(const Usage& u) {
        wall.push_back(u.wall);
        cpu.push_back(u.cpu);
        peakMiB.push_back(static_cast<double>(u.peakKiB) / 1024.0);
    }
    void Print(const char* name) const {
        std::printf("  %-34s wall %7.2f s   cpu %7.2f s   peak %7.1f MiB\n", name, Median(wall),
                    Median(cpu), Median(peakMiB));
    }
};

} // namespace

int main(int argc, char** argv) {
    Launcher launcher;
    g_launcher = &launcher;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string tollvane = argc > 2 ? argv[2] : TOLLVANE_EXE;

    tollvane::test::TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "oggdec");
    fs::create_directories(dir / "oggdec-at-once");
    fs::create_directories(dir / "tollvane");
    std::vector<std::string> inputs(kFiles);
    std::vector<long> frames(kFiles);
    {
        // Encoding is the slow part of the set-up: one file per core at a time.
        std::vector<std::thread> encoders;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (int i = 0; i < kFiles; ++i) {
            frames[i] = static_cast<long>((kShortest + (kLongest - kShortest) * i / (kFiles - 1)) *
                                          kRate);
            inputs[i] = (dir / "in" / ("track" + std::to_string(i + 10) + ".ogg")).string();
            encoders.emplace_back([&, i] {
                tollvane::test::WriteBytes(inputs[i], tollvane::test::MakeOgg(2, kRate, frames[i]));
            });
            if (encoders.size() == cores || i == kFiles - 1) {
                for (auto& t : encoders) {
                    t.join();
                }
                encoders.clear();
            }
        }
    }
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        list += "wav==========\r\n" +
                (dir / "tollvane" / (fs::path(inputs[i]).stem().string() + ".wav")).string() +
                "\r\n" + inputs[i] + "\r\nend==========\r\n";
    }
    const std::string groupOut = (dir / "tollvane" / "group.wav").string();
    std::string groupList = "wav==========\r\n" + groupOut + "\r\n";
    std::vector<std::string> groupInputs;
    long groupFrames = 0;
    for (int i = kGroupFirst; i < kGroupFirst + kGroupFiles; ++i) {
        groupList += inputs[i] + "\r\n";
        groupInputs.push_back(inputs[i]);
        groupFrames += frames[i];
    }
    groupList += "end==========\r\n";
    tollvane::test::WriteText(dir / "list.txt", list);
    tollvane::test::WriteText(dir / "group.txt", groupList);
    long allFrames = 0;
    for (long f : frames) {
        allFrames += f;
    }

    // As many as tollvane decodes on.
    const unsigned cores = tollvane::DefaultThreads();
    std::printf("%s\n%u cores, %u to run on, load average %.1f at the start; %d rounds\n",
                tollvane.c_str(), std::thread::hardware_concurrency(), cores, LoadAverage(),
                rounds);
    std::printf("%d files of %.0f-%.0f s (%.1f MiB of sound); a group of %d of them (%.1f MiB)\n",
                kFiles, kShortest, kLongest, allFrames * 4.0 / 1048576.0, kGroupFiles,
                groupFrames * 4.0 / 1048576.0);

    Series oggdecAll, tollvaneAll, oggdecAtOnce, oggdecGroup, tollvaneGroup;
    std::vector<double> wallRatio, cpuRatio, atOnceWallRatio, groupWallRatio, groupCpuRatio;
    std::vector<double> tollvaneCores, atOnceCores;
    bool allOk = true;
    for (int r = 0; r < rounds; ++r) {
        const Usage o = Oggdec(inputs, dir / "oggdec");
        const Usage t = Run({tollvane, (dir / "list.txt").string()});
        const Usage p = Oggdec(inputs, dir / "oggdec-at-once", cores);
        const Usage og = Oggdec(groupInputs, dir / "oggdec");
        const Usage tg = Run({tollvane, (dir / "group.txt").string()});
        allOk = allOk && o.ok && t.ok && p.ok && og.ok && tg.ok;
        oggdecAll.Add(o);
        tollvaneAll.Add(t);
        oggdecAtOnce.Add(p);
        oggdecGroup.Add(og);
        tollvaneGroup.Add(tg);
        wallRatio.push_back(t.wall / o.wall);
        cpuRatio.push_back(t.cpu / o.cpu);
        atOnceWallRatio.push_back(t.wall / p.wall);
        groupWallRatio.push_back(tg.wall / og.wall);
        groupCpuRatio.push_back(tg.cpu / og.cpu);
        tollvaneCores.push_back(t.cpu / t.wall);
        atOnceCores.push_back(p.cpu / p.wall);
        std::printf("round %d: 20 files %.2f / %.2f s wall, group %.2f / %.2f s wall "
                    "(tollvane / oggdec); oggdec %u at a time %.2f s\n",
                    r + 1, t.wall, o.wall, tg.wall, og.wall, cores, p.wall);
    }
    const double loadAtEnd = LoadAverage();

    // Byte for byte: each one-file group against oggdec's file; the joined group's sound
    // against oggdec's six, one after the other, under a header for all of it.
    int identical = 0;
    for (const std::string& input : inputs) {
        const std::string name = fs::path(input).stem().string() + ".wav";
        const Bytes mine = tollvane::test::ReadBytes(dir / "tollvane" / name);
        identical += !mine.empty() && mine == tollvane::test::ReadBytes(dir / "oggdec" / name);
    }
    Bytes joined;
    for (const std::string& input : groupInputs) {
        const Bytes one =
            tollvane::test::ReadBytes(dir / "oggdec" / (fs::path(input).stem().string() + ".wav"));
        if (one.size() > kWaveHeader) {
            joined.insert(joined.end(), one.begin() + kWaveHeader, one.end());
        }
    }
    const Bytes group = tollvane::test::ReadBytes(groupOut);
    const bool groupSame = group.size() == joined.size() + kWaveHeader &&
                           std::equal(joined.begin(), joined.end(), group.begin() + kWaveHeader) &&
                           tollvane::test::Le32(group, 40) == joined.size();

    std::printf("medians:\n");
    oggdecAll.Print("oggdec loop, 20 files");
    tollvaneAll.Print("tollvane, 20 files");
    oggdecAtOnce.Print(("oggdec " + std::to_string(cores) + " at a time, 20 files").c_str());
    oggdecGroup.Print("oggdec loop, the group's 6 files");
    tollvaneGroup.Print("tollvane, the group of 6");
    std::printf("tollvane / oggdec, 20 files: wall %.2f, cpu %.2f\n", Median(wallRatio),
                Median(cpuRatio));
    std::printf("tollvane / oggdec, the group: wall %.2f, cpu %.2f\n", Median(groupWallRatio),
                Median(groupCpuRatio));
    std::printf("tollvane / oggdec %u at a time, 20 files: wall %.2f\n", cores,
                Median(atOnceWallRatio));
    std::printf("cores used (cpu / wall), 20 files: tollvane %.1f, oggdec %u at a time %.1f, "
                "of %u; load average %.1f at the end\n",
                Median(tollvaneCores), cores, Median(atOnceCores), cores, loadAtEnd);
    std::printf("byte-identical to oggdec: %d of %d files; the group's sound %s\n", identical,
                kFiles, groupSame ? "identical" : "DIFFERS");
    if (!allOk) {
        std::printf("a run failed (is vorbis-tools installed?)\n");
    }
    return allOk && identical == kFiles && groupSame ? 0 : 1;
}
