/*
 * Parses the conversion list into groups, one line at a time, over an abstract byte source.
 * ReadLine handles line ends with a single byte of lookahead, and ReadList switches between two
 * states: outside a group it skips lines until a start marker, inside one it takes the first line
 * as the output and the rest as inputs until the end marker.
 */
#include "tools/converter/ListFile.h"

namespace tollvane {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Folds only A to Z, so the result doesn't depend on the locale. Lengths must match too: a marker
// with a trailing space is an ordinary line.
bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

int FileListInput::Peek() {
    int c = std::getc(m_file);
    if (c != EOF) {
        std::ungetc(c, m_file);
    }
    return c;
}

int TextListInput::Get() {
    if (m_pos >= m_text.size()) {
        return EOF;
    }
    // Through unsigned char, byte 0xFF comes back as 255 and can't be mistaken for a negative EOF.
    return static_cast<unsigned char>(m_text[m_pos++]);
}

int TextListInput::Peek() {
    if (m_pos >= m_text.size()) {
        return EOF;
    }
    return static_cast<unsigned char>(m_text[m_pos]);
}

bool IsStartMarker(std::string_view line) {
    return AsciiEqualNoCase(line, kStartMarker);
}
bool IsEndMarker(std::string_view line) {
    return AsciiEqualNoCase(line, kEndMarker);
}

bool ReadLine(ListInput& input, std::string& line, bool* cut) {
    line.clear();
    if (cut != nullptr) {
        *cut = false;
    }
    int c = input.Get();
    if (c == EOF) {
        return false;
    }
    while (c != EOF && c != '\n' && c != '\r') {
        // Bytes past the limit are still consumed, or the tail would turn up as a line of its own.
        // A line of 512 bytes keeps 511 and sets `cut`.
        if (line.size() < kMaxLineLength) {
            line.push_back(static_cast<char>(c));
        } else if (cut != nullptr) {
            *cut = true;
        }
        c = input.Get();
    }
    // Only an LF belongs to the CR before it; any other byte starts the next line.
    if (c == '\r' && input.Peek() == '\n') {
        input.Get();
    }
    return true;
}

std::vector<WaveGroup> ReadList(ListInput& input) {
    std::vector<WaveGroup> groups;
    std::string line;
    bool more = ReadLine(input, line);
    // Editors that save UTF-8 may put a byte-order mark first; it would hide the first marker.
    if (line.starts_with(kUtf8Bom)) {
        line.erase(0, kUtf8Bom.size());
    }
    while (more && !line.empty()) {
        if (!IsStartMarker(line)) {
            more = ReadLine(input, line);
            continue;
        }
        std::string output;
        bool cut = false;
        // The line after a start marker is the output whatever it holds; it is not compared with
        // the markers.
        if (!ReadLine(input, output, &cut)) {
            break; // a start marker at the very end names no output
        }
        WaveGroup group;
        group.output = std::move(output);
        group.outputCut = cut;
        bool ended = false;
        while (true) {
            if (!ReadLine(input, line)) {
                ended = true;
                break;
            }
            if (IsEndMarker(line)) {
                break;
            }
            // Inside a group an empty line doesn't end the list: it becomes an input, as would a
            // second start marker.
            group.inputs.push_back(line);
        }
        // Stored before `ended` is looked at, so a group without its end marker is kept.
        groups.push_back(std::move(group));
        if (ended) {
            break;
        }
        more = ReadLine(input, line);
    }
    return groups;
}

// The file stays open and remains the caller's; std::ferror on it afterwards tells a read error
// from a normal end.
std::vector<WaveGroup> ReadList(std::FILE* file) {
    FileListInput input(file);
    return ReadList(input);
}

} // namespace tollvane
