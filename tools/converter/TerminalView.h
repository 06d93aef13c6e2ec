// The progress view for a terminal, or for output that is not a terminal at all.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "tools/converter/ProgressView.h"

namespace tollvane {

// On a terminal: a "Tollvane" header, then the current output path and a bar, both redrawn in
// place; error and warning lines scroll above them on `err`. Otherwise: the header and plain "NN% path"
// lines. It never reads input, so it cannot hold a run up.
class TerminalView final : public ProgressView {
public:
    // `interactive`: `out` is a terminal that understands cursor movement; `columns` is its
    // width (0 when unknown).
    TerminalView(std::FILE* out, std::FILE* err, bool interactive, int columns);

    void run(std::latch& ready) override;
    void setPath(const std::string& path) override;
    void setProgress(int percent) override;
    void showErrorAndWait(const std::string& message) override;
    void showWarningAndWait(const std::string& message) override;
    void finish() override;

private:
    void printMessage(const char* kind, const std::string& message);
    void drawLocked();
    void eraseLocked();
    void printLineLocked();
    std::string barLocked() const;

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_interactive;
    int m_columns;

    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    bool m_drawn = false;
    std::string m_path; // already made fit for display
    int m_percent = 0;
    int m_printedPercent = -1;
};

} // namespace tollvane
