#pragma once
// The backend's pieces as they know each other: the loop, the desktop and its windows, the web
// engine, the shell services and the colour-scheme watch. Only the files of this folder include it.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win/keepon.h"
#include "win/layer.h"
#include "win/tasks.h"
#include "win/webview.h"
#include "win/window.h"

namespace dorvo::win::gtk {

// GTK started on this thread, with the X11 backend preferred: the window model (placement, moves,
// work areas) is the one the layer expects. False when no display can be opened.
bool startGtk();

// The layer once Init has made it; null before.
Layer* layerOrNull();

// ---- Loop ----

class Loop final : public LoopBackend {
 public:
  void wake() override;
  void armTopTimer() override;
  void killTopTimer() override;

 private:
  static gboolean onWake(gpointer);
  static gboolean onTopTimer(gpointer self);
  guint topTimer_ = 0;
};

// The loop is at the top level of Run: no other dispatch is in progress below it.
bool atTopLevel();

// SIGTERM and SIGHUP end the session: the hook saves, then the signal takes its course.
void watchSessionEnd();

// A development build with DORVO_UI_PROBE=1 traces the loop's longest busy stretch once a second.
void startUiProbe();

// ---- Desktop and windows ----

class GtkDesktop final : public Desktop {
 public:
  Monitor cursorMonitor() override;
  std::optional<Monitor> monitorAt(int32_t x, int32_t y) override;
  bool onSomeMonitor(Rect r) override;
  std::unique_ptr<NativeWindow> createWindow(const Options& opts, Rect bounds, FramelessWindow& window) override;
};

// The GTK window behind a native window; null once it is destroyed or for another kind.
GtkWidget* toplevelOf(NativeWindow& window);
GtkWidget* toplevelOf(Window* window);

// Puts the page's view into the window, filling it; the border zone is watched on it too.
bool adoptChild(NativeWindow& window, GtkWidget* child);

// The window's content: the page's view in an overlay, and the still picture laid over it while
// an edge is dragged. While held, the view keeps the size it had; otherwise it fills the window.
class StillOverlay {
 public:
  StillOverlay(GtkWidget* overlay, FramelessWindow& events);
  ~StillOverlay();
  void adopt(GtkWidget* view);
  // Holds the view at its size and takes its picture, shown once it is there; false without a view.
  bool start();
  void redraw();
  void release();  // the view takes the window's size under the picture
  void remove();

 private:
  static gboolean onPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* at, gpointer self);
  static void onSnapshot(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean onDraw(GtkWidget* picture, cairo_t* cr, gpointer self);
  static void onViewGone(GtkWidget* view, gpointer self);
  void dropPicture();

  GtkWidget* overlay_;
  FramelessWindow& events_;
  GtkWidget* view_ = nullptr;     // the page's view
  GtkWidget* picture_ = nullptr;  // shows image_
  cairo_surface_t* image_ = nullptr;
  GCancellable* snapping_ = nullptr;
  bool held_ = false;
  int heldWidth_ = 0, heldHeight_ = 0;  // application pixels
};

// ---- Engine ----

// The app origin's scheme, which the engine serves itself.
inline constexpr const char* kAppScheme = "dorvo";

class Engine final : public win::Engine {
 public:
  std::string origin() const override { return std::string(kAppScheme) + "://app/"; }
  void create(NativeWindow& window, std::shared_ptr<Environment> env, const WebOptions& opts, WebView& web,
              std::function<void(Created)> done) override;
  // Each web view has a web process of its own.
  bool processPerPage() const override { return true; }
  std::function<bool(std::chrono::milliseconds)> noteProcesses() override;
};

// A stream over the bytes from..from+length of an open document, read ahead off the UI thread.
GInputStream* fileStream(std::shared_ptr<FileBody> file, int64_t from, int64_t length);

// The page's window.chrome.webview, run at the start of every top-level document.
extern const char* const kWebviewShim;
// The name of the script message handler the shim posts to.
inline constexpr const char* kMessageHandler = "dorvo";
// The shim's function that hands a host message to the page's listeners.
inline constexpr const char* kDispatch = "__dorvoHostMessage";

// ---- Printing ----

// How a print ended, for the page: "printed", "cancelled" or "failed".
using PrintEnded = std::function<void(const char* outcome)>;

// Answers the web view's print requests (window.print()) with GTK's print dialog for its window,
// or in a development build with DORVO_PRINT_TO set, straight into that PDF file. started is
// called as a print begins; every print that began ends with ended.
void watchPrinting(GtkWidget* webView, std::function<void()> started, PrintEnded ended);

// ---- Real-time priority ----

// Before the engine starts: no real-time priority for the program and the engine's processes by
// limit or privilege, and a warning before a real-time run long enough to end a process.
void keepEngineOffRealTime();
// In a program the reader starts, between fork and exec (a GSpawnChildSetupFunc): the soft
// real-time limits the reader was started with.
void giveBackRealTimeLimits(gpointer);

// ---- Shell ----

// Follows the desktop's colour-scheme preference, and makes GTK's prefer-dark setting (which the
// web engine's prefers-color-scheme follows) say the same; OnThemeChanged on every change.
class ColourScheme {
 public:
  void start();  // UI thread, once
  bool prefersLight() const { return light_.load(); }

 private:
  static void onGtkSetting(GObject*, GParamSpec*, gpointer self);
  static void onPreferDark(GObject* settings, GParamSpec*, gpointer self);
  static void onBus(GObject*, GAsyncResult*, gpointer self);
  static void onPortalRead(GObject*, GAsyncResult*, gpointer self);
  static void onPortalChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                              gpointer self);
  void portalValue(GVariant* value);
  void followPortal();
  void update(bool notify);

  std::atomic<bool> light_{true};
  GDBusConnection* bus_ = nullptr;
  int portal_ = 0;        // 0 no preference or unknown, 1 dark, 2 light
  bool own_ = false;      // GTK's prefer-dark setting as the desktop set it
  bool writing_ = false;  // the setting is being written here
};

class Shell final : public win::Shell {
 public:
  Shell();
  std::string FileDialog(const FileDialogOptions& options) override;
  std::string OpenPath(const std::string& target) override;
  void ShowInFolder(const std::string& path) override;
  std::string OpenDefaultApps() override;
  std::vector<std::string> FontFamilies() override;
  void KeepDisplayOn(bool on) override;
  bool SystemPrefersLight() override { return scheme.prefersLight(); }

  ColourScheme scheme;

 private:
  // fn gets the session bus, or null when there is none; the bus is asked for once.
  void withBus(std::function<void(GDBusConnection*)> fn);
  static void onBus(GObject*, GAsyncResult*, gpointer self);
  void holdByScreenSaver(std::function<void(bool)> done);
  void releaseScreenSaver();
  void holdByPortal(std::function<void(bool)> done);
  void releasePortal();

  std::mutex fontsLock_;
  // Keeping the display on, UI thread.
  DisplayKeeper keeper_;
  GDBusConnection* bus_ = nullptr;
  bool busKnown_ = false;
  std::vector<std::function<void(GDBusConnection*)>> waiting_;
  uint32_t cookie_ = 0;   // the screen saver's hold
  std::string request_;   // the portal's hold
};

}  // namespace dorvo::win::gtk
