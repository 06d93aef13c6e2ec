#pragma once
// The real game on an X server of the test's own, driven as a player drives it: the pointer and
// the keys through xdotool, the screen read back with xwd. Every wait is bounded, every step is
// named, and the pictures taken on the way are kept beside the test output when a step fails.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace e2e {

// A picture of the screen: 0xRRGGBB per pixel, row 0 at the top.
struct Shot {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool Empty() const { return pixels.empty(); }
    uint32_t At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// The pixels of an X window dump ("xwd" format, 24-bit TrueColor in 3 or 4 bytes a pixel, as its
// bits per pixel tell; lines may be padded); empty when the dump is not of that kind.
Shot ParseXwd(const std::string& dump);
// The part of a shot inside the rectangle; empty when it does not lie inside.
Shot Crop(const Shot& shot, int x, int y, int w, int h);
// A PNG file of the shot, to look at.
std::string ShotPng(const Shot& shot);

// A rectangle of the game's 800 x 600 picture.
struct Rect {
    int x, y, w, h;
};

// How far apart two colours are: the largest difference of one channel.
int ColourDistance(uint32_t a, uint32_t b);
// The share (0..1) of the rectangle's pixels within `tolerance` of `colour`.
double ShareNear(const Shot& picture, Rect r, uint32_t colour, int tolerance);
// The share (0..1) of the rectangle's pixels that differ by more than `tolerance` between the
// two pictures of the same size.
double ShareChanged(const Shot& a, const Shot& b, Rect r, int tolerance);
// The share (0..1) of the rectangle's pixels (0xRRGGBB) that `test` accepts.
double ShareWhere(const Shot& picture, Rect r, const std::function<bool(uint32_t)>& test);
// A patch of one class of colour: its middle, its size in pixels and its width and height.
struct Blob {
    int kind;
    int x, y;
    int area, width, height;
};
// The connected patches (4-neighbours) of the pixels that `classify` gives a kind (>= 0), of at
// least `minArea` pixels, inside the rectangle.
std::vector<Blob> FindBlobs(const Shot& picture, Rect r, const std::function<int(uint32_t)>& classify,
                            int minArea);
// The number of different colours in the rectangle.
size_t ColourCount(const Shot& picture, Rect r);

// An Xvfb of the test's own on a free display, ended with the object.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    // False (with the reason) when no server could be started within the bound.
    bool Start(std::string& error);
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// What the game sees of the player's folders: a fresh data folder and settings folder.
struct GameFolders {
    std::string data;    // VELMORIN_DATA_DIR: the session log, players, halls of fame
    std::string config;  // XDG_CONFIG_HOME: the settings
    std::string runtime; // XDG_RUNTIME_DIR: the one-copy lock
};

// How a drag goes: the pointer rests `holdS` seconds before the press, after it and before
// letting go, and moves `stepPixels` a step, a step every few hundredths of a second, so that
// the game sees the pointer travel rather than jump.
struct DragPace {
    double holdS = 0.3;
    int stepPixels = 12;
};

// One run of the real program on the display, its window found, input sent to it.
class GameRun {
public:
    GameRun(std::string game, std::string display, GameFolders folders, std::string outputPath);
    ~GameRun(); // a run still going is ended (TERM, then KILL)
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // Starts the program and waits (bounded) for its 800 x 600 window; false with the reason.
    bool Start(double seconds, std::string& error);
    // Waits (bounded) for the program to end; its exit code, or -1 when it still runs.
    int WaitForExit(double seconds);
    bool Running();

    // The whole screen, and the game's picture cut out of it (empty on failure).
    Shot Screen() const;
    Shot Picture() const;

    // Input at a point of the game's picture (0..799, 0..599).
    void MoveTo(int x, int y) const;
    void Click(int x, int y) const;
    // Presses the left button at `from`, moves to `to` in small steps and lets go.
    void Drag(int fromX, int fromY, int toX, int toY, DragPace pace = DragPace()) const;
    // An X key name ("Escape", "Return").
    void Key(const std::string& name) const;
    void Type(const std::string& text) const;

    // The session log from this run's start on (the file keeps the sessions before it), and
    // the whole file.
    std::string Log() const;
    std::string WholeLog() const;

private:
    void Xdotool(const std::string& args) const;

    std::string m_game, m_display, m_output;
    GameFolders m_folders;
    pid_t m_pid = -1;
    int m_status = -1;
    int m_originX = 0, m_originY = 0;
    size_t m_nLogStart = 0;
};

// Runs a command line of the test's own through the shell; its exit code.
int Shell(const std::string& command);
std::string Quote(const std::string& s);

// The pictures of a run, named by step; copied beside the test output when the test fails.
class ShotAlbum {
public:
    // `keepFolder`: where the pictures go on a failure (emptied first).
    explicit ShotAlbum(std::string keepFolder);
    ~ShotAlbum();
    void Add(const std::string& name, const Shot& shot);
    // Also kept on a failure (the session logs).
    void AddFile(const std::string& name, const std::string& path);
    // Copies everything to the keep folder; returns that folder.
    std::string Keep();

private:
    TempDir m_dir;
    std::string m_keep;
    int m_nNext = 1;
    std::vector<std::pair<std::string, std::string>> m_files;
};

} // namespace e2e
