// The GTK window, on a real display (Xvfb in CI): it shows the path and the bar, refuses to be
// closed, and holds the worker on an error box until the box is answered.
#include <atomic>
#include <cairo.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tools/converter/GtkView.h"
#include "tests/converter/Support.h"
#include "tools/converter/Worker.h"

namespace tollvane {
namespace {

// Finds the message box among the top-level windows.
GtkWidget* FindErrorBox() {
    GtkWidget* found = nullptr;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l != nullptr; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            found = GTK_WIDGET(l->data);
        }
    }
    g_list_free(list);
    return found;
}

GtkWidget* FindMainWindow() {
    GtkWidget* found = nullptr;
    GList* list = gtk_window_list_toplevels();
    for (GList* l = list; l != nullptr; l = l->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        if (!GTK_IS_MESSAGE_DIALOG(l->data) && title != nullptr &&
            std::string(title) == "Tollvane") {
            found = GTK_WIDGET(l->data);
        }
    }
    g_list_free(list);
    return found;
}

// Saves what the whole screen shows.
bool SaveScreen(const std::string& path) {
    GdkWindow* root = gdk_get_default_root_window();
    const int w = gdk_window_get_width(root);
    const int h = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
    if (shot == nullptr) {
        return false;
    }
    const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(shot);
    return ok;
}

// Saves the window's own drawing, whatever lies over it on the screen.
bool SaveWindow(GtkWidget* window, const std::string& path) {
    const int w = gtk_widget_get_allocated_width(window);
    const int h = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok && w > 0 && h > 0;
}

// Forwards to the window, and answers each error box itself once it has been looked at.
class AnsweringView final : public ProgressView {
public:
    explicit AnsweringView(GtkView& inner) : m_inner(inner) {}
    void run(std::latch& ready) override { m_inner.run(ready); }
    void setPath(const std::string& path) override { m_inner.setPath(path); }
    void setProgress(int percent) override { m_inner.setProgress(percent); }
    void finish() override { m_inner.finish(); }
    void showWarningAndWait(const std::string& message) override {
        m_inner.showWarningAndWait(message);
    }
    void showErrorAndWait(const std::string& message) override {
        g_timeout_add(400, &AnsweringView::Answer, this);
        m_inner.showErrorAndWait(message);
        answeredBeforeReturn = answered.load();
    }

    std::atomic<bool> answered{false};
    bool answeredBeforeReturn = false;
    bool closeRefused = false;
    std::string boxTitle;
    std::string boxText;
    std::string pathShown;
    int pathScroll = -1; // pixels of the path's start scrolled out of view
    double fraction = -1;
    bool screenshot = false;

private:
    static gboolean Answer(gpointer data) {
        auto* self = static_cast<AnsweringView*>(data);
        GtkWidget* box = FindErrorBox();
        GtkWidget* main = FindMainWindow();
        if (box == nullptr || main == nullptr) {
            return G_SOURCE_CONTINUE;
        }
        self->boxTitle = gtk_window_get_title(GTK_WINDOW(box));
        gchar* text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        self->boxText = text != nullptr ? text : "";
        g_free(text);
        // Entry and bar, found through the window's box.
        GtkWidget* content = gtk_bin_get_child(GTK_BIN(main));
        GList* children = gtk_container_get_children(GTK_CONTAINER(content));
        self->pathShown = gtk_entry_get_text(GTK_ENTRY(children->data));
        g_object_get(children->data, "scroll-offset", &self->pathScroll, nullptr);
        self->fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(children->next->data));
        g_list_free(children);

        self->screenshot = SaveScreen(TOLLVANE_SCREENSHOT_DIR "/tollvane_gtk_screen.png") &&
                           SaveWindow(main, TOLLVANE_SCREENSHOT_DIR "/tollvane_gtk_window.png");

        // Asking the window to close is refused: it stays up.
        gtk_window_close(GTK_WINDOW(main));
        self->closeRefused = gtk_widget_get_visible(main) && FindMainWindow() == main;

        self->answered = true;
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        return G_SOURCE_REMOVE;
    }

    GtkView& m_inner;
};

TEST(GtkView, ShowsProgressRefusesCloseAndHoldsTheWorkerOnErrors) {
    if (!GtkView::Init()) {
        GTEST_SKIP() << "no display";
    }
    test::TempDir dir;
    test::WriteBytes(dir / "a.ogg", test::MakeOgg(2, 44100, 22050));
    // Far wider than the window: its end, the file name, must be what is seen.
    const std::string out = (dir / (std::string(150, 'x') + "-song.wav")).string();
    const std::string missing = (dir / "missing.ogg").string();
    const std::vector<WaveGroup> groups{{out, {(dir / "a.ogg").string(), missing}}};

    GtkView gtkView;
    AnsweringView view(gtkView);
    std::latch ready(1);
    std::size_t errors = 0;
    std::thread worker([&] { errors = ConvertThreadProc(groups, view, ready); });
    view.run(ready);
    worker.join();

    EXPECT_EQ(errors, 1u);
    EXPECT_TRUE(view.answeredBeforeReturn) << "the worker went on before the box was answered";
    EXPECT_TRUE(view.closeRefused);
    EXPECT_EQ(view.boxTitle, "Error");
    EXPECT_EQ(view.boxText, "can't open file " + missing);
    EXPECT_EQ(view.pathShown, out);
    EXPECT_GT(view.pathScroll, 0) << "the start of the path is shown, its file name hidden";
    EXPECT_DOUBLE_EQ(view.fraction, 1.0);
    EXPECT_TRUE(view.screenshot);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(FindMainWindow(), nullptr); // finish closed it
}

// The worker's calls run on the main thread even when its loop is not running at that moment:
// here they come before the window is up, and must wait for it instead of running at once on
// the worker's thread (where they would find no window and GTK is not thread-safe).
TEST(GtkView, CallsWhileTheLoopIsNotRunningWaitForIt) {
    if (!GtkView::Init()) {
        GTEST_SKIP() << "no display";
    }
    GtkView view;
    std::latch ready(1);
    std::string pathShown;
    double fraction = -1;
    std::thread worker([&] {
        view.setPath("early.wav");
        view.setProgress(50);
        ready.wait();
        std::promise<void> seen;
        auto look = [&] {
            GtkWidget* main = FindMainWindow();
            if (main != nullptr) {
                GtkWidget* content = gtk_bin_get_child(GTK_BIN(main));
                GList* children = gtk_container_get_children(GTK_CONTAINER(content));
                pathShown = gtk_entry_get_text(GTK_ENTRY(children->data));
                fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(children->next->data));
                g_list_free(children);
            }
            seen.set_value();
        };
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                (*static_cast<decltype(look)*>(data))();
                return G_SOURCE_REMOVE;
            },
            &look, nullptr);
        seen.get_future().wait();
        view.finish();
    });
    view.run(ready);
    worker.join();
    EXPECT_EQ(pathShown, "early.wav");
    EXPECT_DOUBLE_EQ(fraction, 0.5);
}

// Waits up to 30 s for `pid` to end; kills it when it has not. True when it ended by itself.
bool WaitForEnd(pid_t pid, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// Output to a terminal with a display gets the window: the program finds its window module
// and prints no progress text, and the group is written all the same.
TEST(ViewChoice, ATerminalWithADisplayGetsTheWindow) {
    if (!GtkView::Init()) {
        GTEST_SKIP() << "no display";
    }
    test::TempDir dir;
    test::WriteBytes(dir / "a.ogg", test::MakeOgg(1, 22050, 2205));
    const std::string out = (dir / "out.wav").string();
    test::WriteText(dir / "list.txt",
                    "wav==========\n" + out + "\n" + (dir / "a.ogg").string() + "\nend==========\n");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = test::StartProgram({(dir / "list.txt").string()}, &actions, true);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_TRUE(WaitForEnd(pid, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(slave);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char text[256];
    const ssize_t n = ::read(master, text, sizeof text);
    EXPECT_LE(n, 0) << "printed instead of a window: " << std::string(text, n > 0 ? n : 0);
    ::close(master);
    EXPECT_TRUE(std::filesystem::exists(out));
}

// With a display but its output going to a file (a CI job, a Makefile, cron), the program must
// use the terminal view: a window would wait on its first error box for ever.
TEST(ViewChoice, OutputThatIsNotATerminalGetsTextEvenWithADisplay) {
    if (!GtkView::Init()) {
        GTEST_SKIP() << "no display";
    }
    test::TempDir dir;
    test::WriteBytes(dir / "a.ogg", test::MakeOgg(1, 22050, 2205));
    const std::string out = (dir / "out.wav").string();
    const std::string missing = (dir / "missing.ogg").string();
    test::WriteText(dir / "list.txt", "wav==========\n" + out + "\n" + (dir / "a.ogg").string() +
                                          "\n" + missing + "\nend==========\n");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const struct {
        const char* name;
        bool stdinIsTerminal;
    } cases[] = {{"stdin a terminal (make run from a shell)", true},
                 {"stdin not a terminal (cron, CI)", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        const std::string outText = (dir / "stdout.txt").string();
        const std::string errText = (dir / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (c.stdinIsTerminal) {
            posix_spawn_file_actions_adddup2(&actions, slave, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, outText.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errText.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = test::StartProgram({(dir / "list.txt").string()}, &actions, true);
        posix_spawn_file_actions_destroy(&actions);

        int status = 0;
        ASSERT_TRUE(WaitForEnd(pid, status)) << "it waited (on a window?) instead of ending";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        const test::Bytes err = test::ReadBytes(errText);
        EXPECT_EQ(std::string(err.begin(), err.end()), "Error: can't open file " + missing + "\n");
        const test::Bytes text = test::ReadBytes(outText);
        EXPECT_EQ(std::string(text.begin(), text.end()),
                  "Tollvane\n0% " + out + "\n50% " + out + "\n100% " + out + "\n");
        EXPECT_TRUE(std::filesystem::exists(out));
    }
    ::close(slave);
    ::close(master);
}

} // namespace
} // namespace tollvane
