/*
 * Draws conversion progress as a two-line block, path above bar, rewritten in place with escape
 * sequences, or as plain lines when not interactive. One mutex guards the drawing state, and the
 * helpers ending in Locked expect it to be held. The thread in run sleeps on the condition
 * variable while calls from another thread do the drawing, until finish sets the done flag.
 * Messages erase the block, print, then redraw it.
 */
#include "tools/converter/TerminalView.h"

#include <algorithm>

#include "tools/converter/DisplayText.h"

namespace tollvane {

namespace {

constexpr int kBarWidth = 40;

// The last `keep` characters of UTF-8 `text`, marked with "..." when cut.
std::string FitWidth(const std::string& text, int columns) {
    if (columns <= 4) {
        return text;
    }
    // With 80 columns, up to 79 characters pass unchanged; a 100-character path loses its first 24
    // and becomes "..." plus 76, again 79. Staying on one row matters because eraseLocked moves up
    // just one line.
    const auto keep = static_cast<std::size_t>(columns - 4);
    std::size_t count = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so this counts code points, not
        // bytes.
        count += (c & 0xC0) != 0x80;
    }
    if (count <= static_cast<std::size_t>(columns - 1)) {
        return text;
    }
    std::size_t skip = count - keep;
    std::size_t i = 0;
    while (i < text.size()) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // Stops on a lead byte, so the cut never splits a character.
            if (skip == 0) {
                break;
            }
            --skip;
        }
        ++i;
    }
    return "..." + text.substr(i);
}

} // namespace

TerminalView::TerminalView(std::FILE* out, std::FILE* err, bool interactive, int columns)
    : m_out(out), m_err(err), m_interactive(interactive), m_columns(columns) {}

void TerminalView::run(std::latch& ready) {
    std::unique_lock lock(m_mutex);
    std::fputs("Tollvane\n", m_out);
    std::fflush(m_out);
    ready.count_down();
    // Waiting releases the mutex, so a worker call made right after the countdown blocks until
    // here and cannot print before the header.
    m_finished.wait(lock, [this] { return m_done; });
}

std::string TerminalView::barLocked() const {
    const int percent = std::clamp(m_percent, 0, 100);
    // Rounds down: 37 percent fills 14 of 40 cells. The clamp above keeps both repeat counts from
    // going negative.
    const int filled = percent * kBarWidth / 100;
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%%", percent);
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + tail;
}

// Cursor at the end of the bar line: clear it and the path line above, ending at the path
// line's start.
void TerminalView::eraseLocked() {
    if (m_drawn) {
        std::fputs("\r\x1b[2K\x1b[1A\x1b[2K", m_out);
        m_drawn = false;
    }
}

void TerminalView::drawLocked() {
    // No newline after the bar: eraseLocked relies on the cursor staying on that line.
    std::fprintf(m_out, "%s\n%s", m_path.c_str(), barLocked().c_str());
    std::fflush(m_out);
    m_drawn = true;
}

void TerminalView::printLineLocked() {
    if (m_percent == m_printedPercent) {
        return;
    }
    m_printedPercent = m_percent;
    std::fprintf(m_out, "%d%% %s\n", m_percent, m_path.c_str());
    std::fflush(m_out);
}

// The last percentage carries over to the new path until setProgress changes it.
void TerminalView::setPath(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_path = ToDisplayText(path);
    if (m_interactive) {
        m_path = FitWidth(m_path, m_columns);
        eraseLocked();
        drawLocked();
    } else {
        m_printedPercent = -1; // a new path is always shown
        printLineLocked();
    }
}

void TerminalView::setProgress(int percent) {
    std::lock_guard lock(m_mutex);
    m_percent = percent;
    if (m_interactive) {
        if (m_drawn) {
            std::fprintf(m_out, "\r\x1b[2K%s", barLocked().c_str());
            std::fflush(m_out);
        } else {
            drawLocked();
        }
    } else {
        printLineLocked();
    }
}

void TerminalView::showErrorAndWait(const std::string& message) {
    printMessage("Error", message);
}

void TerminalView::showWarningAndWait(const std::string& message) {
    printMessage("Warning", message);
}

void TerminalView::printMessage(const char* kind, const std::string& message) {
    std::lock_guard lock(m_mutex);
    const bool redraw = m_drawn;
    eraseLocked();
    // The two streams buffer separately, so the erasure must go out before the message does.
    std::fflush(m_out);
    std::fprintf(m_err, "%s: %s\n", kind, ToDisplayText(message).c_str());
    std::fflush(m_err);
    if (redraw) {
        drawLocked();
    }
}

void TerminalView::finish() {
    std::lock_guard lock(m_mutex);
    // Leaves the last bar visible and moves later output below it.
    if (m_drawn) {
        std::fputs("\n", m_out);
        m_drawn = false;
    }
    std::fflush(m_out);
    m_done = true;
    m_finished.notify_all();
}

} // namespace tollvane
