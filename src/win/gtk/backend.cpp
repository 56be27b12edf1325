// The backend assembled: GTK started on the UI thread, and the layer made from the loop, desktop,
// engine and shell of this folder.
#include "win/gtk/backend.h"

#include <webkit2/webkit2.h>

#include <clocale>

#include "openwith_desktop.h"
#include "win/gtk/parts.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

// Made once and kept until the process ends: the engine may call back into any of them.
Layer* theLayer = nullptr;
Shell* theShell = nullptr;
bool quitAsked = false;

// Every window's icon, from the PNGs carried in the program; the window manager picks the size.
void setWindowIcons() {
  GList* icons = nullptr;
  for (int size : kIconSizes) {
    auto png = iconPng(size);
    if (!png) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    if (GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
      icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

bool startGtk() {
  static int started = 0;  // 1 running, -1 no display
  if (started) return started > 0;
  gdk_set_allowed_backends("x11,*");
  if (!g_get_prgname()) g_set_prgname("dorvo");
  bool ok = gtk_init_check(nullptr, nullptr);
  // GTK takes the user's locale; numbers are read and written the C way everywhere in the program.
  std::setlocale(LC_NUMERIC, "C");
  started = ok ? 1 : -1;
  return ok;
}

Layer* layerOrNull() { return theLayer; }

std::string EngineVersion() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

bool Init(const std::string& instanceName) {
  if (theLayer) return true;
  if (!startGtk()) return false;
  auto* loop = new Loop;
  auto* desktop = new GtkDesktop;
  auto* engine = new Engine;
  theShell = new Shell;
  theLayer = new Layer(*loop, *desktop, *engine, *theShell, systemTimers());
  theLayer->setQuit([] { Quit(); });
  setWindowIcons();
  install(theLayer);
  watchSessionEnd();
  startUiProbe();
  theShell->scheme.start();
  // A second start finds this one by the application's own socket, not by a window.
  tracef("window layer for {} on GTK {}.{}, WebKitGTK {}", instanceName, gtk_get_major_version(),
         gtk_get_minor_version(), EngineVersion());
  return true;
}

Layer& layer() { return *theLayer; }

void Run() {
  if (!quitAsked) gtk_main();
}

void Quit() {
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    quitAsked = true;  // before Run: it returns at once
  }
}

}  // namespace dorvo::win::gtk
