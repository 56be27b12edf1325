// The desktop's light or dark preference. The web engine answers the page's prefers-color-scheme
// from GTK's settings alone, so the settings portal's colour scheme is written into GTK's
// prefer-dark setting, and the host answers from those same settings: host and page always agree.
// Read on the UI thread, answered from any thread.
#include <cstdlib>
#include <string_view>

#include "textfmt.h"
#include "win/gtk/parts.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColourScheme = "color-scheme";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

bool preferDark(GtkSettings* settings) {
  gboolean dark = FALSE;
  if (settings) g_object_get(settings, kPreferDark, &dark, nullptr);
  return dark;
}

// Dark as WebKitGTK judges it (measured with 2.50): the prefer-dark setting, a theme whose name
// ends in "-dark" in any case, or a GTK_THEME that names a dark theme or variant.
bool gtkPrefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  bool dark = preferDark(settings) || (theme && toLower(theme).ends_with("-dark"));
  g_free(theme);
  std::string forced = toLower(std::getenv("GTK_THEME") ? std::getenv("GTK_THEME") : "");
  return dark || forced.ends_with("-dark") || forced.ends_with(":dark");
}

}  // namespace

void ColourScheme::start() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    own_ = preferDark(settings);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onPreferDark), this);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onGtkSetting), this);
  }
  light_ = !gtkPrefersDark();
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, this);
}

void ColourScheme::onGtkSetting(GObject*, GParamSpec*, gpointer self) {
  static_cast<ColourScheme*>(self)->update(true);
}

// A change that is not ours is the desktop's own setting, which holds while the portal has no say.
void ColourScheme::onPreferDark(GObject* settings, GParamSpec*, gpointer self) {
  auto* scheme = static_cast<ColourScheme*>(self);
  if (scheme->writing_) return;
  scheme->own_ = preferDark(GTK_SETTINGS(settings));
  scheme->followPortal();
  scheme->update(true);
}

// GTK's prefer-dark setting as the portal asks: dark for 1, light for 2, GTK's own for 0.
void ColourScheme::followPortal() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  bool want = portal_ == 1 || (portal_ != 2 && own_);
  if (want == preferDark(settings)) return;
  writing_ = true;
  g_object_set(settings, kPreferDark, gboolean(want), nullptr);
  writing_ = false;
}

void ColourScheme::onBus(GObject*, GAsyncResult* result, gpointer self) {
  auto* scheme = static_cast<ColourScheme*>(self);
  // Kept for the process's life: a signal subscription does not hold its connection open.
  GDBusConnection* bus = scheme->bus_ = g_bus_get_finish(result, nullptr);
  if (!bus) return;  // no session bus: GTK's settings alone
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                     G_DBUS_SIGNAL_FLAGS_NONE, onPortalChanged, scheme, nullptr);
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettings, "Read",
                         g_variant_new("(ss)", kAppearance, kColourScheme), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
                         nullptr, onPortalRead, scheme);
}

void ColourScheme::onPortalRead(GObject* source, GAsyncResult* result, gpointer self) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  auto* scheme = static_cast<ColourScheme*>(self);
  scheme->portalValue(value);
  scheme->followPortal();
  scheme->update(false);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
}

void ColourScheme::onPortalChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self) {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  auto* scheme = static_cast<ColourScheme*>(self);
  if (std::string_view(ns) == kAppearance && std::string_view(key) == kColourScheme) {
    scheme->portalValue(value);
    scheme->followPortal();
    scheme->update(true);
  }
  if (value) g_variant_unref(value);
}

// The portal's value, possibly wrapped in variants: 1 prefers dark, 2 prefers light, 0 neither.
void ColourScheme::portalValue(GVariant* value) {
  GVariant* v = value ? g_variant_ref(value) : nullptr;
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  portal_ = v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32) ? int(g_variant_get_uint32(v)) : 0;
  if (v) g_variant_unref(v);
}

// A notification is passed on as it comes, as the system sends it; a value learnt at start only
// when it differs from the one assumed until then.
void ColourScheme::update(bool notify) {
  bool light = !gtkPrefersDark();
  bool was = light_.exchange(light);
  if (!notify && was == light) return;
  Layer* layer = layerOrNull();
  if (!layer) return;
  tracef("colour scheme: {}", light ? "light" : "dark");
  auto nested = layer->tasks().nested();
  if (hooks().OnThemeChanged) hooks().OnThemeChanged();
}

}  // namespace dorvo::win::gtk
