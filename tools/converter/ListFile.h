// The conversion list: groups of Ogg Vorbis inputs, each written as one WAVE file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane {

// Longest line kept; the rest of a longer line is read and dropped.
inline constexpr std::size_t kMaxLineLength = 511;

inline constexpr std::string_view kStartMarker = "wav==========";
inline constexpr std::string_view kEndMarker = "end==========";

struct WaveGroup {
    std::string output;              // the WAVE file to write, verbatim
    std::vector<std::string> inputs; // Ogg Vorbis files, in list order
    bool outputCut = false;          // the output line was longer than kMaxLineLength

    bool operator==(const WaveGroup&) const = default;
};

// Where list bytes come from: a file or a block of memory.
class ListInput {
public:
    virtual ~ListInput() = default;
    // Next byte (0..255), or EOF.
    virtual int Get() = 0;
    // The byte Get would return next, without taking it.
    virtual int Peek() = 0;
    // True once reading failed (rather than reached the end): the list read so far is not all.
    virtual bool Failed() const { return false; }
};

class FileListInput final : public ListInput {
public:
    explicit FileListInput(std::FILE* file) : m_file(file) {}
    int Get() override { return std::getc(m_file); }
    int Peek() override;
    bool Failed() const override { return std::ferror(m_file) != 0; }

private:
    std::FILE* m_file;
};

class TextListInput final : public ListInput {
public:
    explicit TextListInput(std::string_view text) : m_text(text) {}
    int Get() override;
    int Peek() override;

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Reads one line into `line`. CR LF, LF and CR alone each end a line. Returns false when the
// input was already at its end (nothing read); a last line without a line end returns true.
// A line longer than kMaxLineLength keeps its start; `cut`, when given, says so.
bool ReadLine(ListInput& input, std::string& line, bool* cut = nullptr);

// The groups of the list, in order. An empty line outside a group, or the end of the input,
// ends the list; an unfinished group at the end keeps the inputs read so far. A UTF-8
// byte-order mark at the start is dropped. A read error ends the list like its end: check
// input.Failed().
std::vector<WaveGroup> ReadList(ListInput& input);
std::vector<WaveGroup> ReadList(std::FILE* file);

bool IsStartMarker(std::string_view line);
bool IsEndMarker(std::string_view line);

} // namespace tollvane
