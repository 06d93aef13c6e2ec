// What the converter shows while it works: the output being written, a 0-100 bar and errors.
#pragma once

#include <latch>
#include <string>

namespace tollvane {

// The worker calls setPath, setProgress, showErrorAndWait, showWarningAndWait and finish from its own thread; the
// main thread calls run. Texts are the list's own bytes; a view converts them for display.
class ProgressView {
public:
    virtual ~ProgressView() = default;

    // Shows the view, counts `ready` down once it can take the worker's calls, and returns
    // after finish has been called.
    virtual void run(std::latch& ready) = 0;

    virtual void setPath(const std::string& path) = 0;
    virtual void setProgress(int percent) = 0;
    // Shows one error; returns once the user has seen it (a window) or it is printed.
    virtual void showErrorAndWait(const std::string& message) = 0;
    // The same for something the user should know of that is not a failure.
    virtual void showWarningAndWait(const std::string& message) = 0;
    // Ends the view; run returns.
    virtual void finish() = 0;
};

} // namespace tollvane
