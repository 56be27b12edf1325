// WebKitGTK as the web engine: one shared web context with the app scheme, one web view per window
// with the page's message channel, its requests, its navigation and its dropped files. Every
// event goes to the portable web view, which decides.
#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "fileutil.h"
#include "process.h"
#include "version.h"
#include "win/gtk/parts.h"
#include "win/health.h"
#include "win/page.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

constexpr gsize kReadChunk = 1 << 20;
constexpr const char* kViewKey = "dorvo-engine-view";

// "scheme://host/" of a URI; "" when it has none.
std::string originOf(const char* uri) {
  if (!uri) return "";
  std::string_view u(uri);
  size_t colon = u.find("://");
  if (colon == std::string_view::npos || colon == 0) return "";
  size_t end = u.find_first_of("/?#", colon + 3);
  return std::string(u.substr(0, end == std::string_view::npos ? u.size() : end)) + "/";
}

// The whole stream, read straight into the string that keeps it: an upload may be large. A stream
// that fails gives nothing rather than a cut-off file.
std::string readAll(GInputStream* stream) {
  std::string out;
  size_t have = 0;
  for (;;) {
    out.resize(have + kReadChunk);  // the string's capacity grows geometrically
    gsize got = 0;
    if (!g_input_stream_read_all(stream, out.data() + have, kReadChunk, &got, nullptr, nullptr)) return {};
    have += got;
    if (got < kReadChunk) break;
  }
  out.resize(have);
  return out;
}

bool hasRenderNode() {
  glob_t found{};
  bool any = false;
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc && !any; ++i) any = access(found.gl_pathv[i], R_OK | W_OK) == 0;
  }
  globfree(&found);
  return any;
}

// Without a GPU the engine's GL is a software rasteriser, and drawing without it is faster and
// lighter; Mesa's own switch for software GL says the same.
WebKitHardwareAccelerationPolicy accelerationPolicy() {
  static const WebKitHardwareAccelerationPolicy policy = [] {
    const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    bool softwareAsked = soft && *soft && std::strcmp(soft, "0") != 0 && std::strcmp(soft, "false") != 0;
    auto p = softwareAsked || !hasRenderNode() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                               : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    tracef("web engine: hardware acceleration {}", p == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER ? "off" : "on");
    return p;
  }();
  return policy;
}

// Of the browser arguments only the debugging port has a meaning here: the engine's inspector
// server, which reads its address when the first web context starts.
void applyArgs(const std::vector<std::string>& args) {
  constexpr std::string_view kPort = "--remote-debugging-port=";
  for (const auto& arg : args) {
    if (!arg.starts_with(kPort)) continue;
    std::string address = "127.0.0.1:" + arg.substr(kPort.size());
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), 0);
  }
}

// The page's script runs in short bursts (a page drawn, a page's text read), and JavaScriptCore's
// top tier spends more time compiling them than it wins back: on two cores the first page came
// about 0.15 s later and a first search in a 300-page document about 0.8 s later with it. Web
// processes read the switch from the environment they inherit; one the user set stands.
void tuneScriptEngine() { setenv("JSC_useFTLJIT", "false", 0); }

std::string jsString(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The folder of WebKit's own programs (its web and network processes): where the engine library
// lies, as WebKit itself finds them, unless WEBKIT_EXEC_PATH says otherwise.
std::string engineProgramFolder() {
  if (const char* exec = std::getenv("WEBKIT_EXEC_PATH"); exec && *exec) return std::string(exec) + "/";
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&webkit_get_major_version), &info) || !info.dli_fname) return "";
  std::string lib = info.dli_fname;
  return lib.substr(0, lib.rfind('/') + 1) + "webkit2gtk-4.1/";
}

// The engine's processes: this program's children that run one of WebKit's programs. Other
// children (a program the user opened a link with) are left alone.
std::vector<pid_t> engineProcesses() {
  static const std::string folder = engineProgramFolder();
  std::vector<pid_t> out;
  if (folder.empty()) return out;
  for (pid_t pid : childProcesses(::getpid())) {
    if (processExe(pid).starts_with(folder)) out.push_back(pid);
  }
  return out;
}

const char* terminationText(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended";
  }
  return "ended";
}

// The shared web context: the app scheme, the data folder.
class WebContext final : public Environment {
 public:
  explicit WebContext(const std::string& dataPath);
  ~WebContext() override { g_object_unref(ctx_); }
  WebKitWebContext* context() { return ctx_; }

 private:
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer);
  WebKitWebContext* ctx_;
};

class View final : public EngineView {
 public:
  View(WebKitWebContext* ctx, WebView& web);
  ~View() override { detach(); }

  GtkWidget* widget() { return widget_; }

  uint32_t browserProcessId() override { return 0; }  // no browser process apart from this one
  void configure(bool debug) override;
  bool enableNativeRegions() override { return false; }
  void watchRequests(std::string_view prefix) override;
  void addStartScript(std::string_view script) override;
  void navigate(std::string_view url) override;
  void fit() override {}  // the window's layout keeps the view at its size
  void setVisible(bool visible) override;
  void parentMoved() override {}
  void focus() override;
  void setBackground(uint32_t rgb) override;
  void postMessage(std::string_view text) override;
  void evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done) override;
  void endProcess() override;
  void close() override { detach(); }

  // A request to the app scheme; false when nobody answers it here.
  bool answer(WebKitURISchemeRequest* request);

 private:
  WebKitWebView* wv() { return WEBKIT_WEB_VIEW(widget_); }
  std::string source() { return widget_ ? originOf(webkit_web_view_get_uri(wv())) : std::string(); }
  void detach();
  void addTestScript();

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onDecide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self);
  static gboolean onDragDrop(GtkWidget* w, GdkDragContext* c, gint, gint, guint time, gpointer self);
  static void onDragData(GtkWidget* w, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint, guint time,
                         gpointer self);
  static void onWidgetDestroy(GtkWidget*, gpointer self);

  WebView& web_;
  GtkWidget* widget_;  // held until detached
  WebKitUserContentManager* content_;
  std::string watched_;  // requests under this prefix are answered
  std::string url_;
  bool debug_ = false;
  GdkDragContext* dropping_ = nullptr;  // a drop whose list of files was asked for
  bool ending_ = false;                 // its process is being ended on purpose
};

// ---- The web context ----

// A web process tidies up (a garbage collection, caches trimmed) when a poll finds it above
// 100 MB: a settled reading window gives back some 10–20 MiB so, and paging on measured no slower.
// The strict level, which also throws compiled code away, is left to footprints near 1 GB; no
// web process is ever ended for its size.
WebKitMemoryPressureSettings* webProcessMemorySettings() {
  constexpr guint kLimitMb = 1000;
  constexpr double kTidyAbove = 0.1;
  constexpr double kStrictAbove = 0.95;
  constexpr double kPollSeconds = 10;
  WebKitMemoryPressureSettings* s = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(s, kLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(s, kTidyAbove);
  webkit_memory_pressure_settings_set_strict_threshold(s, kStrictAbove);
  webkit_memory_pressure_settings_set_kill_threshold(s, 0);
  webkit_memory_pressure_settings_set_poll_interval(s, kPollSeconds);
  return s;
}

WebContext::WebContext(const std::string& dataPath) {
  WebKitWebsiteDataManager* data =
      dataPath.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", dataPath.c_str(), "base-cache-directory",
                                            (dataPath + "/cache").c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = webProcessMemorySettings();
  ctx_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                         "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  // Everything comes from memory and is never cached; no page is kept for going back.
  webkit_web_context_set_cache_model(ctx_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx_, kAppScheme, onSchemeRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

void WebContext::onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* wv = webkit_uri_scheme_request_get_web_view(request);
  auto* view = wv ? static_cast<View*>(g_object_get_data(G_OBJECT(wv), kViewKey)) : nullptr;
  if (view && view->answer(request)) return;
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// ---- One view ----

View::View(WebKitWebContext* ctx, WebView& web) : web_(web), content_(webkit_user_content_manager_new()) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, accelerationPolicy());
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_default_charset(settings, "utf-8");
  widget_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", content_,
                                    "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(widget_);
  g_object_set_data(G_OBJECT(widget_), kViewKey, this);

  // Connected before the handler exists, so no message is missed.
  std::string signal = std::string("script-message-received::") + kMessageHandler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content_, kMessageHandler);
  WebKitUserScript* shim = webkit_user_script_new(kWebviewShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, shim);
  webkit_user_script_unref(shim);

  g_signal_connect(widget_, "decide-policy", G_CALLBACK(onDecide), this);
  g_signal_connect(widget_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(widget_, "web-process-terminated", G_CALLBACK(onTerminated), this);
  g_signal_connect(widget_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(widget_, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(widget_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(widget_, "drag-drop", G_CALLBACK(onDragDrop), this);
  g_signal_connect(widget_, "drag-data-received", G_CALLBACK(onDragData), this);
  g_signal_connect(widget_, "destroy", G_CALLBACK(onWidgetDestroy), this);
  // The portable web view lives until the process ends, so a print may end after this view.
  watchPrinting(
      widget_, [&web] { web.printing = true; },
      [&web](const char* outcome) {
        web.printing = false;
        web.Send(nlohmann::json{{"ev", "print:ended"}, {"v", outcome}}.dump());
      });
}

// Lets go of the view: no event reaches the portable side any more, and the view goes from its
// window, which ends its web process.
void View::detach() {
  if (!widget_) return;
  GtkWidget* w = std::exchange(widget_, nullptr);
  g_signal_handlers_disconnect_by_data(w, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_set_data(G_OBJECT(w), kViewKey, nullptr);
  gtk_widget_destroy(w);
  g_object_unref(w);
  g_object_unref(std::exchange(content_, nullptr));
}

void View::onWidgetDestroy(GtkWidget*, gpointer self) { static_cast<View*>(self)->detach(); }

void View::configure(bool debug) {
  if (!widget_) return;
  debug_ = debug;
  WebKitSettings* settings = webkit_web_view_get_settings(wv());
  webkit_settings_set_enable_developer_extras(settings, debug);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, debug);
  if (debug) addTestScript();
}

// The end-to-end tests drive the page from inside: a development build in debug mode runs the file
// DORVO_TEST_SCRIPT names in every page once the document is parsed.
void View::addTestScript() {
  const char* file = devBuild ? std::getenv("DORVO_TEST_SCRIPT") : nullptr;
  if (!file || !*file) return;
  std::string text;
  if (std::string err = readFile(file, text); !err.empty()) {
    layerLog("webview: test script: {}", err);
    return;
  }
  WebKitUserScript* s = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, s);
  webkit_user_script_unref(s);
}

void View::watchRequests(std::string_view prefix) {
  watched_ = std::string(prefix);
  if (!watched_.empty() && watched_.back() == '*') watched_.pop_back();
}

void View::addStartScript(std::string_view script) {
  if (!widget_) return;
  std::string text(script);
  WebKitUserScript* s = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, s);
  webkit_user_script_unref(s);
}

void View::navigate(std::string_view url) {
  if (!widget_) return;
  url_ = std::string(url);
  webkit_web_view_load_uri(wv(), url_.c_str());
}

void View::setVisible(bool visible) {
  if (widget_) gtk_widget_set_visible(widget_, visible);
}

void View::focus() {
  if (!widget_) return;
  GtkWidget* top = gtk_widget_get_toplevel(widget_);
  if (top && gtk_widget_get_visible(top)) gtk_widget_grab_focus(widget_);
}

void View::setBackground(uint32_t rgb) {
  if (!widget_) return;
  Rgb c = rgbOf(rgb);
  GdkRGBA colour{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0};
  webkit_web_view_set_background_color(wv(), &colour);
}

void View::postMessage(std::string_view text) {
  if (!widget_) return;
  std::string script = std::string("window.") + kDispatch + "&&window." + kDispatch + "(" + jsString(text) + ")";
  webkit_web_view_evaluate_javascript(wv(), script.data(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void View::evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done) {
  if (!widget_) {
    done(std::nullopt);
    return;
  }
  // The answer may come after the view is gone: it needs nothing of it.
  auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      wv(), script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
            static_cast<std::function<void(std::optional<std::string>)>*>(p));
        std::optional<std::string> answer;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          char* json = jsc_value_to_json(value, 0);
          answer = json ? json : "";
          g_free(json);
          g_object_unref(value);
        }
        Layer* layer = layerOrNull();
        if (!layer) return;
        auto nested = layer->tasks().nested();
        (*done)(std::move(answer));
      },
      pending);
}

// A page that stopped answering: its web process goes with it, also when it is stuck in a loop.
void View::endProcess() {
  if (!widget_) return;
  ending_ = true;
  webkit_web_view_terminate_web_process(wv());
}

bool View::answer(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!widget_ || !uri || watched_.empty() || !std::string_view(uri).starts_with(watched_)) return false;
  ResourceRequest r;
  r.uri = uri;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(headers, "Range")) r.range = range;
  }
  // An empty POST has no body at all.
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    r.body = readAll(body);
    g_object_unref(body);
  }
  std::optional<Response> answered = web_.resourceRequest(r);
  if (!answered) return false;

  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (answered->file) {
    length = answered->length;
    stream = fileStream(std::move(answered->file), answered->from, length);
  } else {
    // The body is handed over, not copied.
    auto* bytes = new std::string(std::move(answered->body));
    GBytes* data = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    length = gint64(g_bytes_get_size(data));
    stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, guint(answered->status), answered->reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answered->headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  return true;
}

void View::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* view = static_cast<View*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!view->widget_ || !value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  view->web_.pageMessage(view->source(), message);
}

gboolean View::onDecide(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self) {
  auto* view = static_cast<View*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    view->web_.newWindowRequested(target);
    webkit_policy_decision_ignore(d);
  } else if (view->web_.navigationStarting(target)) {
    webkit_policy_decision_use(d);
  } else {
    webkit_policy_decision_ignore(d);
  }
  return TRUE;
}

// window.open: no window is made.
GtkWidget* View::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  static_cast<View*>(self)->web_.newWindowRequested(uri ? uri : "");
  return nullptr;
}

void View::onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* view = static_cast<View*>(self);
  if (view->ending_ || !layerOrNull()) return;
  view->web_.processFailed(kPageExited, std::string(" (reason: ") + terminationText(reason) + ")");
}

gboolean View::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self) {
  return !static_cast<View*>(self)->debug_;
}

// No error page of the engine's own: the page stays as it was.
gboolean View::onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
  if (error && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    tracef("load of {} failed: {}", uri ? uri : "", error->message);
  }
  return TRUE;
}

// Files dropped on the window: the page shows its cover while the drag passes over it, the
// drop itself is taken here, so the engine never navigates to a file.
gboolean View::onDragDrop(GtkWidget* w, GdkDragContext* c, gint, gint, guint time, gpointer self) {
  auto* view = static_cast<View*>(self);
  GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
  bool offered = false;
  for (GList* t = gdk_drag_context_list_targets(c); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uriList) offered = true;
  }
  if (!offered) return FALSE;
  view->dropping_ = c;
  gtk_drag_get_data(w, c, uriList, time);
  return TRUE;
}

void View::onDragData(GtkWidget* w, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint, guint time,
                      gpointer self) {
  auto* view = static_cast<View*>(self);
  if (c != view->dropping_) return;  // the engine's own request while the drag moves
  view->dropping_ = nullptr;
  g_signal_stop_emission_by_name(w, "drag-data-received");
  std::vector<std::optional<std::string>> objects;
  bool files = false;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      objects.push_back(path ? std::optional<std::string>(path) : std::nullopt);
      files = files || path;
      g_free(path);
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(c, files, FALSE, time);
  if (files) view->web_.filesDropped(view->source(), "drop", objects);
}

}  // namespace

// ---- Making views ----

std::function<bool(std::chrono::milliseconds)> Engine::noteProcesses() {
  auto noted = std::make_shared<NotedProcesses>(engineProcesses());
  return [noted](std::chrono::milliseconds limit) { return noted->end(limit); };
}

void Engine::create(NativeWindow& window, std::shared_ptr<Environment> env, const WebOptions& opts, WebView& web,
                    std::function<void(Created)> done) {
  Created created;
  auto context = std::dynamic_pointer_cast<WebContext>(env);
  if (env && !context) {
    created.error = "the environment is not a web context";
  } else {
    if (!context) {
      applyArgs(opts.Args);
      tuneScriptEngine();
      keepEngineOffRealTime();
      context = std::make_shared<WebContext>(opts.DataPath);
    }
    auto view = std::make_unique<View>(context->context(), web);
    if (adoptChild(window, view->widget())) {
      created.env = context;
      created.view = std::move(view);
    } else {
      created.error = "the window is gone";
    }
  }
  // Done later, as an engine completes a creation.
  struct Pending {
    std::function<void(Created)> done;
    Created created;
  };
  auto* pending = new Pending{std::move(done), std::move(created)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* pending = static_cast<Pending*>(p);
        pending->done(std::move(pending->created));
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer p) { delete static_cast<Pending*>(p); });
}

}  // namespace dorvo::win::gtk
