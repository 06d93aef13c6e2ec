// The progress view as a small GTK3 window.
#pragma once

#include <functional>
#include <string>

#include "tools/converter/ProgressView.h"

typedef struct _GtkWidget GtkWidget;

namespace tollvane {

// A window captioned "Tollvane" with a read-only line showing the output path (its end, when
// it does not fit) and a 0-100 bar. The user cannot close it; errors and warnings are modal message boxes that hold the worker until
// acknowledged. Every GTK call runs on the thread that calls run (the main thread): the
// worker's calls are handed over through the GLib main context.
class GtkView final : public ProgressView {
public:
    // Connects to the display. False when there is none (or GTK cannot start).
    static bool Init();

    void run(std::latch& ready) override;
    void setPath(const std::string& path) override;
    void setProgress(int percent) override;
    void showErrorAndWait(const std::string& message) override;
    void showWarningAndWait(const std::string& message) override;
    void finish() override;

private:
    void showBoxAndWait(int type, const char* title, const std::string& message);
    // Runs `task` on the main thread, in the order posted.
    static void Post(std::function<void()> task);

    GtkWidget* m_window = nullptr;
    GtkWidget* m_path = nullptr;
    GtkWidget* m_bar = nullptr;
};

// The window view is built as a module of its own, tollvane-gtk.so, that the program loads only
// when it shows a window: a run whose output goes to a file or a pipe never loads GTK and the
// many libraries under it. The module hands out its view through this one C function.
inline constexpr const char* kWindowViewModule = "tollvane-gtk.so";
inline constexpr const char* kWindowViewEntry = "tollvane_open_window_view";

} // namespace tollvane

// A new window view, connected to the display; null when there is none.
extern "C" tollvane::ProgressView* tollvane_open_window_view();
