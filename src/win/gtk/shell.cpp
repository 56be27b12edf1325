// The desktop's services beside the windows: opening paths and addresses with their default
// programs, showing a file in the file manager, the font families, and keeping the display on.
#include <gio/gdesktopappinfo.h>
#include <pango/pangocairo.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string_view>

#include "paths.h"
#include "textfmt.h"
#include "win/gtk/parts.h"
#include "win/shellrules.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

// The shared failure answer of OpenPath and OpenDefaultApps; both report success as an empty
// string.
constexpr const char* kCouldNotOpen = "could not open";
// Bounds each D-Bus method call below. In showItem the wait blocks the calling thread, while
// callBus waits without blocking.
constexpr int kBusTimeoutMs = 5000;

// The default program for the address, found as GLib finds it: by its scheme, else by the file.
GAppInfo* defaultProgram(const std::string& uri) {
  gchar* scheme = g_uri_parse_scheme(uri.c_str());
  GAppInfo* app = scheme && *scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
  g_free(scheme);
  if (!app) {
    GFile* file = g_file_new_for_uri(uri.c_str());
    app = g_file_query_default_handler(file, nullptr, nullptr);
    g_object_unref(file);
  }
  return app;
}

// A program the reader starts itself gets the real-time limits the reader was started with; one
// the desktop starts for it (over D-Bus, or through a portal when none is found here) has its own.
bool launchDefault(const std::string& uri) {
  GError* error = nullptr;
  bool launched = false;
  if (GAppInfo* app = defaultProgram(uri)) {
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    launched = G_IS_DESKTOP_APP_INFO(app)
                   ? g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), &uris, nullptr,
                                                               G_SPAWN_SEARCH_PATH, giveBackRealTimeLimits,
                                                               nullptr, nullptr, nullptr, &error)
                   : g_app_info_launch_uris(app, &uris, nullptr, &error);
    g_object_unref(app);
  } else {
    launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  }
  if (!launched) tracef("open {}: {}", uri, error ? error->message : "failed");
  if (error) g_error_free(error);
  return launched;
}

bool spawn(std::initializer_list<const char*> argv) {
  std::vector<gchar*> args;
  for (const char* a : argv) args.push_back(const_cast<gchar*>(a));
  args.push_back(nullptr);
  return g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, giveBackRealTimeLimits, nullptr, nullptr,
                       nullptr);
}

// The variable may hold a colon-separated list, so the name is looked for anywhere in it, ignoring
// case: "ubuntu:GNOME" matches "GNOME". When it is unset, no desktop matches.
bool onDesktop(std::string_view name) {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  return desktops && toLower(desktops).find(toLower(name)) != std::string::npos;
}

bool inPath(const char* program) {
  gchar* found = g_find_program_in_path(program);
  g_free(found);
  return found != nullptr;
}

// The desktop's page for default applications, where one is known.
bool openDefaultApps() {
  // Both conditions must hold: a GNOME session without its control centre falls through to the
  // next test and finally to false, which the caller turns into the error text.
  if (onDesktop("GNOME") && inPath("gnome-control-center")) return spawn({"gnome-control-center", "default-apps"});
  if (onDesktop("KDE") && inPath("systemsettings")) return spawn({"systemsettings", "kcm_componentchooser"});
  return false;
}

// The file manager of the session shows the file selected.
bool showItem(const std::string& path) {
  // GLib makes a URI only from an absolute path. A relative one gives null here, and ShowInFolder
  // then falls back to opening the folder.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool shown = false;
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    // "^as" reads uris as a null-terminated array of C strings, so the closing nullptr is
    // required. The call takes over the floating argument tuple; only the reply has to be released
    // here.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
    // The reply carries no data of interest; that one came at all means the file manager accepted
    // the call. An error or a timeout gives null.
    shown = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
  }
  g_free(uri);
  return shown;
}

// The names Pango adds for the generic families.
bool genericFamily(std::string_view name) {
  // Whole names are compared, so "Sans" is dropped while "Noto Sans" stays.
  return name == "Sans" || name == "Serif" || name == "Monospace" || name == "System-ui";
}

}  // namespace

std::string Shell::OpenPath(const std::string& target) {
  TargetKind kind = openTargetKind(target);
  if (kind == TargetKind::Refused) return kCouldNotOpen;
  std::string uri;
  if (kind == TargetKind::Address) {
    uri = target;
  } else {
    // A relative target is resolved against the current directory first, because g_filename_to_uri
    // refuses relative paths.
    gchar* absolute = g_canonicalize_filename(target.c_str(), nullptr);
    gchar* fileUri = g_filename_to_uri(absolute, nullptr, nullptr);
    // A std::string must not be assigned a null pointer. When the conversion fails uri stays
    // empty, and the return below reports the failure without launching anything.
    if (fileUri) uri = fileUri;
    g_free(fileUri);
    g_free(absolute);
  }
  return !uri.empty() && launchDefault(uri) ? "" : kCouldNotOpen;
}

std::string Shell::OpenDefaultApps() { return openDefaultApps() ? "" : kCouldNotOpen; }

void Shell::ShowInFolder(const std::string& path) {
  if (path.empty()) return;
  // A file that no longer exists, or that no file manager would show, still leads to its folder if
  // that is a directory. OpenPath's answer is dropped there, since this method has no way to
  // report it.
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && showItem(path)) return;
  std::string folder = dirName(cleanPath(path));
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) OpenPath(folder);
}

// Pango lists only the font formats it can draw, outline fonts, and adds its generic names, which
// are no installed family. Its own map for each call, so any thread may ask.
std::vector<std::string> Shell::FontFamilies() {
  std::lock_guard lock(fontsLock_);
  // The set removes duplicate names and keeps its own copies, which matters because the family
  // objects belong to the map and go with it.
  std::set<std::string> names;
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_font_map_list_families(map, &families, &n);
  for (int i = 0; i < n; ++i) {
    const char* name = pango_font_family_get_name(families[i]);
    if (name && !genericFamily(name)) names.insert(name);
  }
  // Only the array is the caller's to free, not the families in it.
  g_free(families);
  g_object_unref(map);
  return familyList(names);
}

// ---- Keeping the display on: the screen saver, else the desktop portal, is asked not to go idle ----

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
// Passed through the variadic g_variant_new as "u", so its type must stay 32 bits wide and
// unsigned.
constexpr uint32_t kInhibitIdle = 8;

// A method call on the bus; answer gets the reply, or null when there is none.
void callBus(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
             GVariant* args, const GVariantType* replyType, std::function<void(GVariant*)> answer) {
  // The call returns before the reply arrives, so the answer is moved to the heap. The callback
  // takes it back into a unique_ptr, which frees it after it has run once, with or without a
  // reply.
  auto* pending = new std::function<void(GVariant*)>(std::move(answer));
  g_dbus_connection_call(
      bus, name, path, interface, method, args, replyType, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(GVariant*)>> answer(static_cast<std::function<void(GVariant*)>*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) {
          tracef("display: {}", error->message);
          g_error_free(error);
        }
        (*answer)(reply);
        // The reply is only lent to the answer; whatever is needed later must be copied out before
        // this point.
        if (reply) g_variant_unref(reply);
      },
      pending);
}

}  // namespace

// Each pair is a hold, which reports its outcome through done, possibly much later, and the
// release that undoes it with what the hold stored: cookie_ or request_.
Shell::Shell()
    : keeper_({{[this](auto done) { holdByScreenSaver(std::move(done)); }, [this] { releaseScreenSaver(); }},
               {[this](auto done) { holdByPortal(std::move(done)); }, [this] { releasePortal(); }}},
              "display: neither org.freedesktop.ScreenSaver nor the desktop portal's Inhibit answers; the "
              "display may turn off while reading") {}

void Shell::KeepDisplayOn(bool on) { keeper_.set(on); }

void Shell::withBus(std::function<void(GDBusConnection*)> fn) {
  // Once the bus question is settled fn runs at once, before withBus returns; until then it is
  // queued. Callers must cope with both.
  if (busKnown_) return fn(bus_);
  waiting_.push_back(std::move(fn));
  // Only the first waiter starts the request, so several early callers share one g_bus_get.
  if (waiting_.size() == 1) g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, this);
}

void Shell::onBus(GObject*, GAsyncResult* result, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  shell->bus_ = g_bus_get_finish(result, nullptr);  // none: no service can answer
  // Set even when there is no bus, so a failure is remembered and later callers get null without
  // another attempt. It precedes the loop so that a waiter calling withBus again is served
  // directly.
  shell->busKnown_ = true;
  // The queue is emptied before the waiters run, so none of them can change the vector being
  // walked.
  for (auto& fn : std::exchange(shell->waiting_, {})) fn(shell->bus_);
}

void Shell::holdByScreenSaver(std::function<void(bool)> done) {
  withBus([this, done = std::move(done)](GDBusConnection* bus) {
    if (!bus) return done(false);
    // callBus demands a reply of type "(u)", so a service answering with another type counts as an
    // error and cookie_ is not touched.
    callBus(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
            "Inhibit", g_variant_new("(ss)", "Dorvo", "Reading"), G_VARIANT_TYPE("(u)"),
            [this, done](GVariant* reply) {
              if (reply) g_variant_get(reply, "(u)", &cookie_);
              done(reply != nullptr);
            });
  });
}

void Shell::releaseScreenSaver() {
  // Uses bus_ without a check, so it must follow a hold that reported true, which also set
  // cookie_. Nobody waits for the outcome; an error is only traced.
  callBus(bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
          "UnInhibit", g_variant_new("(u)", cookie_), nullptr, [](GVariant*) {});
}

void Shell::holdByPortal(std::function<void(bool)> done) {
  withBus([this, done = std::move(done)](GDBusConnection* bus) {
    if (!bus) return done(false);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string("Reading"));
    callBus(bus, kPortal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit", "Inhibit",
            g_variant_new("(sua{sv})", "", kInhibitIdle, &options), G_VARIANT_TYPE("(o)"),
            [this, done](GVariant* reply) {
              if (reply) {
                const char* handle = nullptr;
                // "&o" borrows the string from the reply, which callBus releases right after this
                // answer; assigning to request_ makes the copy that releasePortal needs.
                g_variant_get(reply, "(&o)", &handle);
                request_ = handle;
              }
              done(reply != nullptr);
            });
  });
}

// The inhibition lasts as long as its request.
void Shell::releasePortal() {
  // The handle kept from the hold is itself the object path to call, and Close takes no arguments.
  callBus(bus_, kPortal, request_.c_str(), "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
          [](GVariant*) {});
}

}  // namespace dorvo::win::gtk
