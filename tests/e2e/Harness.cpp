/*
 * Runs the game on an X server of the test's own, plays it with synthetic mouse and keyboard
 * input, and measures what it draws. XServer::Start yields a display name, which a GameRun is
 * built with; GameRun::Start launches the game there and stores where its window lies. The input
 * methods and Picture add that origin to picture coordinates, so they need a successful Start.
 * Screen dumps become Shots, which the Share functions, FindBlobs and ColourCount examine and
 * ShotAlbum numbers and saves. Input and dumps go through command line tools run by a shell.
 */
#include "tests/e2e/Harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "content/DrawWriters.h"
#include "platform/render/Image.h"
#include "tests/game/support/ScreenDump.h"

extern char** environ;

namespace e2e {

namespace {

// GameRun::Start also spells this size out in the window line it searches for, so the two have to
// change together.
constexpr uint32_t kPictureWidth = 800;
constexpr uint32_t kPictureHeight = 600;

using Clock = std::chrono::steady_clock;

// The steady clock keeps the deadlines below right when the system time is set during a run.
double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Nap(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The output of a command line of the test's own.
std::string Capture(const std::string& command) {
    // The exit status is dropped: a command that can't run simply yields whatever it printed,
    // often nothing.
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// The process's environment with some variables replaced or added.
std::vector<std::string> Environment(const std::map<std::string, std::string>& set) {
    // Inherited entries that are about to be set are left out first, so that each replaced name
    // appears once and the new value is the one found.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!set.count(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        env.push_back(name + "=" + value);
    return env;
}

// exec-style argument lists end in a null pointer. The result points into `strings`, which must
// stay alive and unchanged until the spawn call has returned.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Asks politely first, then kills after 5 s; both ways end in a waitpid that reaps the child. The
// guard matters because kill with 0 or -1 would signal a whole group of processes instead of one.
void EndProcess(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    const auto start = Clock::now();
    while (Since(start) < 5) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        Nap(0.05);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

// Gives the exit code, or 128 plus the signal number as shells do: a command shell ended by signal
// 9 gives 137. -1 means that system() itself failed.
int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Within single quotes the shell treats no character specially, so only the quote itself needs
// care: it closes the string, adds an escaped quote and opens it again. it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Shot ParseXwd(const std::string& dump) {
    XwdPicture picture = ReadXwd(dump);
    Shot shot;
    shot.width = picture.width;
    shot.height = picture.height;
    shot.pixels = std::move(picture.pixels);
    return shot;
}

// A rectangle that is not wholly inside the picture gives an empty Shot rather than a smaller one,
// so the result has exactly the asked size or none.
Shot Crop(const Shot& shot, int x, int y, int w, int h) {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || uint32_t(x + w) > shot.width ||
        uint32_t(y + h) > shot.height)
        return {};
    Shot out;
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.pixels.reserve(size_t(w) * size_t(h));
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            out.pixels.push_back(shot.At(uint32_t(col), uint32_t(row)));
    return out;
}

// The top byte is forced to opaque: 0x00102030 is written as 0xFF102030.
std::string ShotPng(const Shot& shot) {
    plat::Image image(shot.width, shot.height);
    for (size_t i = 0; i < shot.pixels.size(); ++i)
        image.pixels[i] = 0xFF000000u | shot.pixels[i];
    return content::BuildPng(image);
}

// The largest difference of a single channel, not the sum, and the top byte is ignored: 0x102030
// and 0x152040 differ by 5, 0 and 16, which gives 16.
int ColourDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        most = std::max(most, d);
    }
    return most;
}

namespace {

// Calls `f` for each pixel of the rectangle that lies inside the picture; the count of them.
template <typename F>
size_t ForEachPixel(const Shot& s, Rect r, F f) {
    // The start is clamped to 0 before the casts to unsigned, which a negative value would turn
    // into a huge one. A rectangle with x = -5 and w = 10 visits columns 0 to 4, so callers divide
    // by this count and not by w times h.
    size_t n = 0;
    for (int y = std::max(r.y, 0); y < r.y + r.h && uint32_t(y) < s.height; ++y)
        for (int x = std::max(r.x, 0); x < r.x + r.w && uint32_t(x) < s.width; ++x) {
            f(uint32_t(x), uint32_t(y));
            ++n;
        }
    return n;
}

} // namespace

// The share is taken of the visited pixels only; a rectangle wholly outside the picture gives 0.
double ShareNear(const Shot& picture, Rect r, uint32_t colour, int tolerance) {
    size_t near = 0;
    const size_t n = ForEachPixel(picture, r, [&](uint32_t x, uint32_t y) {
        near += ColourDistance(picture.At(x, y), colour) <= tolerance ? 1 : 0;
    });
    return n ? double(near) / double(n) : 0;
}

double ShareWhere(const Shot& picture, Rect r, const std::function<bool(uint32_t)>& test) {
    size_t yes = 0;
    const size_t n =
        ForEachPixel(picture, r, [&](uint32_t x, uint32_t y) { yes += test(picture.At(x, y)); });
    return n ? double(yes) / double(n) : 0;
}

// Pictures of different sizes count as wholly changed. Past that check a rectangle clipped to `a`
// fits `b` as well, so one pass can read both.
double ShareChanged(const Shot& a, const Shot& b, Rect r, int tolerance) {
    if (a.width != b.width || a.height != b.height)
        return 1;
    size_t changed = 0;
    const size_t n = ForEachPixel(a, r, [&](uint32_t x, uint32_t y) {
        changed += ColourDistance(a.At(x, y), b.At(x, y)) > tolerance ? 1 : 0;
    });
    return n ? double(changed) / double(n) : 0;
}

// Flood fill over pixels of one kind, joined by their sides but not by their corners. A negative
// kind from `classify` is background. Blobs come in the order in which a row by row scan first
// meets them, and those under `minArea` pixels are dropped.
std::vector<Blob> FindBlobs(const Shot& picture, Rect r, const std::function<int(uint32_t)>& classify,
                            int minArea) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, int(picture.width));
    const int y1 = std::min(r.y + r.h, int(picture.height));
    if (x1 <= x0 || y1 <= y0)
        return {};
    const int w = x1 - x0, h = y1 - y0;
    // Each pixel is classified once, up front, since the fill looks at a pixel from several
    // neighbours.
    std::vector<int> kind(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            kind[size_t(y) * size_t(w) + size_t(x)] =
                classify(picture.At(uint32_t(x0 + x), uint32_t(y0 + y)));
    std::vector<char> seen(kind.size());
    std::vector<Blob> blobs;
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start) {
        if (seen[size_t(start)] || kind[size_t(start)] < 0)
            continue;
        const int k = kind[size_t(start)];
        long sumX = 0, sumY = 0;
        int area = 0, minX = w, maxX = -1, minY = h, maxY = -1;
        stack.assign(1, start);
        // Pixels are marked when pushed, not when popped; otherwise two neighbours could push the
        // same one and it would count twice in the area and the sums.
        seen[size_t(start)] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            // Indices run row by row within the clipped rectangle: with w = 10, index 23 is x = 3,
            // y = 2.
            const int x = i % w, y = i / w;
            sumX += x;
            sumY += y;
            ++area;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                // This has to be checked on x and y: x = -1 turned into an index would land at the
                // end of the row above.
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h)
                    continue;
                const int j = n[1] * w + n[0];
                if (!seen[size_t(j)] && kind[size_t(j)] == k) {
                    seen[size_t(j)] = 1;
                    stack.push_back(j);
                }
            }
        }
        // The position is the mean of the blob's pixels, moved back to picture coordinates:
        // columns 3, 4 and 5 with x0 = 10 give 10 + 12 / 3 = 14. For a ring or a bent shape it can
        // lie off the blob itself.
        if (area >= minArea)
            blobs.push_back({k, x0 + int(sumX / area), y0 + int(sumY / area), area,
                             maxX - minX + 1, maxY - minY + 1});
    }
    return blobs;
}

size_t ColourCount(const Shot& picture, Rect r) {
    std::set<uint32_t> colours;
    ForEachPixel(picture, r, [&](uint32_t x, uint32_t y) { colours.insert(picture.At(x, y)); });
    return colours.size();
}

// --- the X server ---

XServer::~XServer() {
    EndProcess(m_pid);
}

// With -noreset the server keeps its state when its last client leaves, which short-lived tools
// such as xwininfo do on each call. A server that started but named no display is still ended by
// the destructor, through m_pid.
bool XServer::Start(std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = "no pipe";
        return false;
    }
    // The server writes the display number it chose to the pipe once it accepts connections.
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                     "-screen",   "0",          "1024x768x24",
                                     "-nolisten", "tcp",        "-noreset"};
    std::vector<char*> argv = Pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps only the writing end, under the same number that its -displayfd argument
    // names.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the writing end closed, read reports end of file as soon as the
    // server dies, instead of the loop waiting out its 20 s.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_pid = -1;
        error = "Xvfb cannot be started: " + std::string(std::strerror(rc));
        return false;
    }
    std::string number;
    const auto start = Clock::now();
    // The number may arrive in pieces, so only the newline shows that it is whole. The short poll
    // lets the deadline be checked while nothing arrives.
    while (Since(start) < 20 && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char c[16];
            const ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, size_t(n));
        }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error = "Xvfb named no display within 20 s";
        return false;
    }
    // The text "99" and a newline become the display name ":99".
    m_display = ":" + number.substr(0, number.find('\n'));
    return true;
}

// --- the game ---

GameRun::GameRun(std::string game, std::string display, GameFolders folders,
                 std::string outputPath)
    : m_game(std::move(game)), m_display(std::move(display)), m_output(std::move(outputPath)),
      m_folders(std::move(folders)) {}

// A status of 0 or more means that Running has already reaped the process; its pid may belong to
// another one by now and must not be signalled.
GameRun::~GameRun() {
    if (m_status < 0)
        EndProcess(m_pid);
}

bool GameRun::Start(double seconds, std::string& error) {
    // Taken before the launch, so that Log can leave out what earlier runs wrote to the same file.
    m_nLogStart = WholeLog().size();
    std::vector<std::string> env = Environment({{"DISPLAY", m_display},
                                                {"VELMORIN_DATA_DIR", m_folders.data},
                                                {"XDG_CONFIG_HOME", m_folders.config},
                                                {"XDG_RUNTIME_DIR", m_folders.runtime},
                                                {"VELMORIN_NO_DIALOGS", "1"}});
    std::vector<char*> envp = Pointers(env);
    std::vector<std::string> args = {m_game};
    std::vector<char*> argv = Pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Appending keeps the output of earlier starts. Standard output is opened before it is
    // duplicated to standard error, so both go to the one file.
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawn(&m_pid, m_game.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        m_pid = -1;
        error = "the game cannot be started: " + std::string(std::strerror(rc));
        return false;
    }
    // -1 stands for not yet ended; without this reset, Running would go on reporting the end of an
    // earlier run.
    m_status = -1;
    const auto start = Clock::now();
    while (Since(start) < seconds) {
        // A game that dies early is reported at once, with its exit code, rather than after the
        // full wait.
        if (!Running()) {
            error = "the game ended before its window came, exit code " + std::to_string(m_status);
            return false;
        }
        // The line of the top-level window: "... ("velmorin" "velmorin")  800x600+X+Y  +AX+AY".
        const std::string tree = Capture("xwininfo -display " + Quote(m_display) + " -root -tree");
        const size_t at = tree.find("(\"velmorin\" \"velmorin\")  800x600");
        if (at != std::string::npos) {
            // If the match is on the first line, rfind gives npos, and adding 1 wraps it to 0, the
            // start of the text.
            const size_t begin = tree.rfind('\n', at) + 1, end = tree.find('\n', at);
            const std::string line = tree.substr(begin, end - begin);
            // The last pair of offsets is the place on the screen; the pair joined to the size is
            // relative to the parent window. A line ending in "800x600+0+0  +112+84" gives the
            // origin 112,84.
            const size_t abs = line.rfind("  +");
            unsigned long id = 0;
            if (abs != std::string::npos && std::sscanf(line.c_str(), " %lx", &id) == 1 &&
                std::sscanf(line.c_str() + abs, "  +%d+%d", &m_originX, &m_originY) == 2) {
                // A window manager would give the new window the keyboard; the bare server
                // does not.
                Xdotool("windowfocus --sync " + std::to_string(id));
                return true;
            }
        }
        Nap(0.1);
    }
    error = "no 800 x 600 game window within " + std::to_string(int(seconds)) + " s";
    return false;
}

// Also the place where the game is reaped: the first call after its end stores the status, and
// later calls answer from it without another waitpid.
bool GameRun::Running() {
    if (m_pid <= 0 || m_status >= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return true;
    // Either form is 0 or more, which is what marks the run as ended. A game ended by signal 11
    // gives 139.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// -1 means that the game is still running after `seconds`; it is not ended here.
int GameRun::WaitForExit(double seconds) {
    const auto start = Clock::now();
    while (Running() && Since(start) < seconds)
        Nap(0.05);
    return Running() ? -1 : m_status;
}

Shot GameRun::Screen() const {
    return ParseXwd(Capture("xwd -display " + Quote(m_display) + " -root -silent"));
}

Shot GameRun::Picture() const {
    // Crop gives an empty Shot when the window does not lie wholly on the screen.
    return Crop(Screen(), m_originX, m_originY, int(kPictureWidth), int(kPictureHeight));
}

// `args` reaches the shell as it is, so that one call can chain several actions; free text in it
// must go through Quote first. The whole chain, sleeps included, has to end within 20 s or it is
// cut off, and its result is not reported.
void GameRun::Xdotool(const std::string& args) const {
    Shell("DISPLAY=" + Quote(m_display) + " timeout 20 xdotool " + args + " >/dev/null 2>&1");
}

void GameRun::MoveTo(int x, int y) const {
    Xdotool("mousemove " + std::to_string(m_originX + x) + " " + std::to_string(m_originY + y));
}

void GameRun::Click(int x, int y) const {
    // The pointer rests on the spot, and the button stays down, for several frames each, as a
    // player's click does: a control takes a click only after it has seen the pointer come in,
    // and a busy machine draws few frames a second.
    Xdotool("mousemove " + std::to_string(m_originX + x) + " " + std::to_string(m_originY + y) +
            " sleep 0.3 mousedown 1 sleep 0.25 mouseup 1 sleep 0.2");
}

// One chained call moves the pointer in even steps, with a pause before the press, after it and
// before the release. The longer axis sets the number of steps: from 100,100 to 160,130 with
// stepPixels 20 there are 3, through 120,110 and 140,120. The last step lands exactly on the
// target, since dx * steps / steps is dx.
void GameRun::Drag(int fromX, int fromY, int toX, int toY, DragPace pace) const {
    const std::string hold = " sleep " + std::to_string(pace.holdS);
    std::string args = "mousemove " + std::to_string(m_originX + fromX) + " " +
                       std::to_string(m_originY + fromY) + hold + " mousedown 1" + hold;
    const int dx = toX - fromX, dy = toY - fromY;
    const int steps =
        std::max(1, std::max(std::abs(dx), std::abs(dy)) / std::max(1, pace.stepPixels));
    for (int i = 1; i <= steps; ++i)
        args += " mousemove " + std::to_string(m_originX + fromX + dx * i / steps) + " " +
                std::to_string(m_originY + fromY + dy * i / steps) + " sleep 0.03";
    args += hold + " mouseup 1 sleep 0.1";
    Xdotool(args);
}

void GameRun::Key(const std::string& name) const {
    // Held for a few frames, as a player's finger holds it.
    Xdotool("keydown " + Quote(name) + " sleep 0.25 keyup " + Quote(name) + " sleep 0.1");
}

void GameRun::Type(const std::string& text) const {
    // A key a few frames apart: the name editor takes the keys of one frame in code order, so
    // two keys in one frame of a busy machine would swap.
    Xdotool("type --delay 350 " + Quote(text));
}

// A log that has not grown past its length at Start gives an empty string.
std::string GameRun::Log() const {
    const std::string log = WholeLog();
    return log.size() > m_nLogStart ? log.substr(m_nLogStart) : std::string();
}

std::string GameRun::WholeLog() const {
    return ReadFile(m_folders.data + "/Exception.log");
}

// --- the album ---

ShotAlbum::ShotAlbum(std::string keepFolder) : m_keep(std::move(keepFolder)) {}

ShotAlbum::~ShotAlbum() = default;

void ShotAlbum::Add(const std::string& name, const Shot& shot) {
    // An empty shot is skipped before the counter moves, so the numbers stay without gaps.
    if (shot.Empty())
        return;
    char prefix[8];
    // The number makes the files sort in the order they were added: 7 gives "07-".
    std::snprintf(prefix, sizeof prefix, "%02d-", m_nNext++);
    std::ofstream(m_dir / (prefix + name + ".png"), std::ios::binary) << ShotPng(shot);
}

// Only the path is noted. Keep copies the file, so it must still exist then, and its content at
// that moment is what is kept.
void ShotAlbum::AddFile(const std::string& name, const std::string& path) {
    m_files.emplace_back(name, path);
}

// The keep folder is emptied first, with everything in it, so it must be a folder used for nothing
// else. Failed copies are passed over through `ec`, so one absent file does not stop the rest. The
// added files come last and replace a picture of the same name.
std::string ShotAlbum::Keep() {
    std::error_code ec;
    std::filesystem::remove_all(m_keep, ec);
    std::filesystem::create_directories(m_keep, ec);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path(), ec))
        std::filesystem::copy_file(entry.path(), m_keep + "/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    for (const auto& [name, path] : m_files)
        std::filesystem::copy_file(path, m_keep + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing, ec);
    return m_keep;
}

} // namespace e2e
