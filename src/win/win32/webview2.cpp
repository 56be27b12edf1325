/*
 * Runs WebView2 behind the portable WebView interface. Creation goes by callbacks: create() asks
 * for an environment or takes the one it is given, then for a controller in the parent window, and
 * hands a View or an error to the caller's done function. From then on the View turns engine
 * events into calls on WebView and carries that side's commands to the engine. Page requests are
 * answered from memory or from a range of an open file. The small COM classes at the top exist
 * because the engine takes reference-counted objects for callbacks, options and streams.
 */
#include "win/win32/webview2.h"

#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "process.h"
#include "textfmt.h"
#include "win/trace.h"
#include "win/win32/wide.h"
#include "win/window.h"

namespace dorvo::win::win32 {
namespace {

using dorvo::win32::narrow;
using dorvo::win32::programPath;
using dorvo::win32::widen;
using dorvo::win32::widePath;
using Microsoft::WRL::ComPtr;

constexpr ULONG kReadChunk = 1 << 20;
// The runtime's browser process, as the system names its program file.
constexpr std::string_view kBrowserProgram = "\\msedgewebview2.exe";
// The value Options starts with as its target version; put_TargetCompatibleBrowserVersion can
// replace it.
constexpr wchar_t kOldestRuntime[] = L"86.0.616.0";

// ---- Small COM pieces ----

// The system's text for an error code, with the code.
std::string errorText(HRESULT hr) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, which is why the address of text is passed under a cast. No
  // arguments are given for inserts, so they must be ignored. When there is no text for the code,
  // n is 0, text stays null and only the number is returned.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  LocalFree(text);
  // System messages end with a line break, which would split the log line or the error they are
  // put into.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  // Eight hex digits and the terminator fit easily: E_FAIL gives "80004005", followed by ": " and
  // the system's text if there is one.
  char code[16];
  std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(hr));
  return message.empty() ? code : std::string(code) + ": " + narrow(message);
}

// A call the program cannot go on without: its failure is logged and ends the process.
void must(HRESULT hr, std::string_view what) {
  // Any success code passes, S_FALSE included. ExitProcess does not return, so code after a call
  // to must can count on success.
  if (SUCCEEDED(hr)) return;
  layerLog("webview: {}: {}", what, errorText(hr));
  ExitProcess(1);
}

// A text the engine allocated, taken over and freed.
std::optional<std::string> taken(HRESULT hr, LPWSTR text) {
  // The text is freed whether or not the call succeeded; CoTaskMemFree accepts null. A null text
  // with a success code gives none as well, so callers choose their own fallback with value_or.
  std::optional<std::string> out;
  if (SUCCEEDED(hr) && text) out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// The object's interface of the given id; none when it does not offer it. (The SDK's interfaces
// carry no compiler-known ids under mingw-w64, so ComPtr's As cannot find them.)
template <typename T>
ComPtr<T> query(IUnknown* from, const IID& iid) {
  // The reference that QueryInterface adds belongs to the returned ComPtr. A null source gives an
  // empty result, so callers can pass on a pointer they have not checked.
  ComPtr<T> out;
  if (from) from->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
  return out;
}

// The receiver of a COM out string frees it with CoTaskMemFree, so it must come from the matching
// allocator. The extra character is the terminator; null means no memory.
LPWSTR coCopy(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) wcscpy(out, text.c_str());
  return out;
}

// The reference counting every object handed to the engine needs.
template <typename Interface, const IID& Iid>
class Object : public Interface {
 public:
  // Virtual, so that delete this in Release also destroys what the derived class holds, such as a
  // handler's function or a stream's file.
  virtual ~Object() = default;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Only the one interface and IUnknown are offered. A pointer handed out carries its own
    // reference, which the receiver releases; on refusal COM wants the out pointer set to null.
    if (iid == Iid || iid == IID_IUnknown) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Starts at 1 for the creator, so a new object goes into a ComPtr with Attach. Plain assignment
  // would add a second reference that nobody releases. Atomic, since references may be taken and
  // dropped on different threads.
  std::atomic<ULONG> refs_{1};
};

// One of the engine's callback interfaces, calling fn with the arguments of its Invoke.
template <typename Interface, const IID& Iid, typename Method = decltype(&Interface::Invoke)>
class Handler;

// The argument types are deduced from the type of Invoke itself. For the script handler Args
// becomes HRESULT, LPCWSTR, so the function must accept these two.
template <typename Interface, const IID& Iid, typename... Args>
class Handler<Interface, Iid, HRESULT (Interface::*)(Args...)> final : public Object<Interface, Iid> {
 public:
  explicit Handler(std::function<void(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // The engine is told S_OK whatever happened; fn_ has to deal with failures itself.
    fn_(args...);
    return S_OK;
  }

 private:
  std::function<void(Args...)> fn_;
};

// The returned ComPtr holds the creator's reference. It may be dropped once the handler has been
// passed to the engine, which holds a reference of its own for as long as it needs the handler.
template <typename Interface, const IID& Iid, typename F>
ComPtr<Interface> handler(F fn) {
  ComPtr<Interface> out;
  out.Attach(new Handler<Interface, Iid>(std::move(fn)));
  return out;
}

using EnvironmentDone = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using ControllerDone = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
using ScriptDone = ICoreWebView2ExecuteScriptCompletedHandler;
using MessageEvent = ICoreWebView2WebMessageReceivedEventHandler;
using PermissionEvent = ICoreWebView2PermissionRequestedEventHandler;
using RequestEvent = ICoreWebView2WebResourceRequestedEventHandler;
using FailedEvent = ICoreWebView2ProcessFailedEventHandler;
using NavigationEvent = ICoreWebView2NavigationStartingEventHandler;
using NewWindowEvent = ICoreWebView2NewWindowRequestedEventHandler;

// The options of a new environment: the browser arguments, the oldest runtime the program works
// with, no language of its own. (The SDK's own options class needs parts of WRL that mingw-w64
// does not have.)
class Options final : public Object<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  explicit Options(std::wstring args) : args_(std::move(args)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(args_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(args_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(version_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return keep(version_, value); }
  // Single sign-on stays off: the setter below accepts a value and drops it.
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

 private:
  // Each getter hands out a fresh copy that the caller must free, so the stored text is never
  // shared with the engine.
  static HRESULT give(const std::wstring& text, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = coCopy(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT keep(std::wstring& text, LPCWSTR value) {
    text = value ? value : L"";
    return S_OK;
  }
  std::wstring args_, language_, version_ = kOldestRuntime;
};

// The bytes from..from+length of an open document, read in pieces on the engine's own thread.
class FileStream final : public Object<IStream, IID_IStream> {
 public:
  // Sharing the file keeps the document open until the engine releases the stream, even if the
  // request and its response are long gone.
  FileStream(std::shared_ptr<FileBody> file, int64_t from, int64_t length)
      : file_(std::move(file)), from_(from), length_(length) {}

  HRESULT STDMETHODCALLTYPE Read(void* buf, ULONG n, ULONG* read) override {
    ULONG got = 0;
    // readAt may give less than asked, so the loop goes on until the buffer is full or the range
    // ends. With length_ 10, at_ 8 and n 4 it asks for 2 bytes, moves at_ to 10 and returns
    // S_FALSE with a count of 2.
    while (got < n && at_ < length_) {
      std::string err;
      int64_t piece = file_->readAt(from_ + at_, static_cast<char*>(buf) + got,
                                    size_t(std::min<int64_t>(n - got, length_ - at_)), err);
      if (piece < 0) return E_FAIL;  // changed on disk or unreadable: the page's read fails
      // The file gave nothing although the range goes on; without this the loop would never end.
      if (piece == 0) break;
      got += ULONG(piece);
      at_ += piece;
    }
    if (read) *read = got;
    return got == n ? S_OK : S_FALSE;
  }
  // Positions count from the start of the range, not of the file. With length_ 100, a move of -20
  // from the end sets at_ to 80. A place before the start is refused; one past the end is
  // accepted, and Read then gives 0 bytes.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? at_ : length_;
    int64_t to = base + move.QuadPart;
    // An unknown origin has been given length_ as its base above, but it is refused here before
    // at_ changes.
    if (origin > STREAM_SEEK_END || to < 0) return STG_E_INVALIDFUNCTION;
    at_ = to;
    if (position) position->QuadPart = uint64_t(to);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return E_POINTER;
    *stat = {};
    stat->type = STGTY_STREAM;
    // The size is that of the range, so a reader that asks for it does not expect the whole
    // document. The name stays null, which leaves the caller nothing to free.
    stat->cbSize.QuadPart = uint64_t(length_);
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  const std::shared_ptr<FileBody> file_;
  const int64_t from_, length_;
  // The next byte to read, counted from from_.
  int64_t at_ = 0;
};

// The whole request body, read in pieces of 1 MiB; a stream that fails gives nothing rather than
// a cut-off file.
std::string readAll(IStream* stream) {
  std::string out;
  if (!stream) return out;
  size_t have = 0;
  for (;;) {
    // Room for a whole piece is added before each read and the unused part is cut off at the end.
    // A body of 1.5 MiB read in full pieces grows the buffer to 2 MiB, then leaves it at 1572864
    // bytes.
    out.resize(have + kReadChunk);
    ULONG got = 0;
    HRESULT hr = stream->Read(out.data() + have, kReadChunk, &got);
    if (FAILED(hr)) return {};
    have += got;
    // A stream may mark its end with S_FALSE on the last short read or with S_OK and no bytes, so
    // both stop the loop. A short read with S_OK does not.
    if (hr == S_FALSE || got == 0) break;
  }
  out.resize(have);
  return out;
}

// ---- The environment and the views ----

class Env final : public Environment {
 public:
  // The parameter hides the member of the same name here, so the move takes from the parameter.
  // create() gets this object back from the portable side as a plain Environment and casts it to
  // reach env.
  explicit Env(ComPtr<ICoreWebView2Environment> env) : env(std::move(env)) {}
  const ComPtr<ICoreWebView2Environment> env;
};

// Open from construction until close(), which empties wv_ and ctrl_ together. Methods that test
// these pointers do nothing after that, or report no result; configure, enableNativeRegions,
// watchRequests, addStartScript and navigate do not test and need an open view. The window and the
// WebView are not owned and must stay valid while the view is open.
class View final : public EngineView {
 public:
  View(ComPtr<ICoreWebView2Environment> env, ComPtr<ICoreWebView2Controller> ctrl, ComPtr<ICoreWebView2> wv,
       HWND parent, WebView& web);
  ~View() override { close(); }

  // 0 when the view is closed or the engine does not tell.
  uint32_t browserProcessId() override {
    UINT32 pid = 0;
    if (wv_) wv_->get_BrowserProcessId(&pid);
    return pid;
  }
  void configure(bool debug) override;
  bool enableNativeRegions() override;
  // Without a filter the engine raises no resource events, and onRequest would never run. The text
  // is passed on unchanged, so a wildcard must already be in it.
  void watchRequests(std::string_view prefix) override {
    must(wv_->AddWebResourceRequestedFilter(widen(prefix).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
         "resource filter");
  }
  // Affects documents created after this, so it belongs before navigate. No completion handler is
  // given, so the script's id is not learned and it cannot be removed later.
  void addStartScript(std::string_view script) override {
    must(wv_->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), nullptr), "start script");
  }
  // Only a navigation that cannot be started, for instance for a malformed address, ends the
  // process here; a page that fails to load later does not.
  void navigate(std::string_view url) override { must(wv_->Navigate(widen(url).c_str()), "navigate"); }
  void fit() override;
  void setVisible(bool visible) override {
    if (ctrl_) ctrl_->put_IsVisible(visible);
  }
  void parentMoved() override {
    if (ctrl_) ctrl_->NotifyParentWindowPositionChanged();
  }
  // The engine's window inside ours.
  void focus() override {
    if (HWND child = GetWindow(parent_, GW_CHILD)) SetFocus(child);
  }
  void setBackground(uint32_t rgb) override;
  void postMessage(std::string_view text) override {
    if (wv_) wv_->PostWebMessageAsString(widen(text).c_str());
  }
  void evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done) override;
  void close() override;

 private:
  void listen();
  void onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void onRequest(ICoreWebView2WebResourceRequestedEventArgs* args);
  void onFailed(ICoreWebView2ProcessFailedEventArgs* args);
  ComPtr<IStream> content(Response& response);

  ComPtr<ICoreWebView2Environment> env_;
  ComPtr<ICoreWebView2Controller> ctrl_;
  ComPtr<ICoreWebView2> wv_;
  HWND parent_;
  WebView& web_;
  // Each token is filled by an add_ call in listen() and needed by the matching remove_ call in
  // close().
  EventRegistrationToken messages_{}, permissions_{}, requests_{}, failures_{}, navigations_{}, newWindows_{};
};

View::View(ComPtr<ICoreWebView2Environment> env, ComPtr<ICoreWebView2Controller> ctrl, ComPtr<ICoreWebView2> wv,
           HWND parent, WebView& web)
    : env_(std::move(env)), ctrl_(std::move(ctrl)), wv_(std::move(wv)), parent_(parent), web_(web) {
  // Last, because the handlers capture this and an event needs the members in place.
  listen();
}

// The handlers hold a bare pointer to the view, not a reference that keeps it alive. That holds
// only because close(), which the destructor also calls, removes them. A new event added here
// needs its token and its removal there.
void View::listen() {
  must(wv_->add_WebMessageReceived(
           handler<MessageEvent, IID_ICoreWebView2WebMessageReceivedEventHandler>(
               [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { onMessage(args); })
               .Get(),
           &messages_),
       "message handler");
  must(wv_->add_PermissionRequested(handler<PermissionEvent, IID_ICoreWebView2PermissionRequestedEventHandler>(
                                        [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                          // The default state neither grants nor denies: the
                                          // engine deals with the permission in its usual way.
                                          must(args->put_State(COREWEBVIEW2_PERMISSION_STATE_DEFAULT),
                                               "permission answer");
                                        })
                                        .Get(),
                                    &permissions_),
       "permission handler");
  must(wv_->add_WebResourceRequested(
           handler<RequestEvent, IID_ICoreWebView2WebResourceRequestedEventHandler>(
               [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { onRequest(args); })
               .Get(),
           &requests_),
       "request handler");
  must(wv_->add_ProcessFailed(handler<FailedEvent, IID_ICoreWebView2ProcessFailedEventHandler>(
                                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { onFailed(args); })
                                  .Get(),
                              &failures_),
       "process failure handler");
  must(wv_->add_NavigationStarting(handler<NavigationEvent, IID_ICoreWebView2NavigationStartingEventHandler>(
                                       [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                         LPWSTR uri = nullptr;
                                         std::string target = taken(args->get_Uri(&uri), uri).value_or("");
                                         // The portable side decides before the page is left;
                                         // false stops the navigation.
                                         if (!web_.navigationStarting(target)) args->put_Cancel(TRUE);
                                       })
                                       .Get(),
                                   &navigations_),
       "navigation handler");
  must(wv_->add_NewWindowRequested(handler<NewWindowEvent, IID_ICoreWebView2NewWindowRequestedEventHandler>(
                                       [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                         LPWSTR uri = nullptr;
                                         std::string target = taken(args->get_Uri(&uri), uri).value_or("");
                                         args->put_Handled(TRUE);  // handled without a window: none opens
                                         web_.newWindowRequested(target);
                                       })
                                       .Get(),
                                   &newWindows_),
       "new window handler");
}

// The debug flag opens the developer tools, the context menus and the browser's shortcut keys; the
// other page settings are the same either way. Settings that came with later runtimes sit on
// numbered interfaces, and where query finds none the setting is skipped.
void View::configure(bool debug) {
  ComPtr<ICoreWebView2Settings> s;
  if (FAILED(wv_->get_Settings(&s)) || !s) return;
  s->put_AreDevToolsEnabled(debug);
  s->put_AreDefaultContextMenusEnabled(debug);
  s->put_IsZoomControlEnabled(FALSE);
  s->put_IsStatusBarEnabled(FALSE);
  if (auto s3 = query<ICoreWebView2Settings3>(s.Get(), IID_ICoreWebView2Settings3)) {
    s3->put_AreBrowserAcceleratorKeysEnabled(debug);
  }
  if (auto s5 = query<ICoreWebView2Settings5>(s.Get(), IID_ICoreWebView2Settings5)) s5->put_IsPinchZoomEnabled(FALSE);
  if (auto s6 = query<ICoreWebView2Settings6>(s.Get(), IID_ICoreWebView2Settings6)) {
    s6->put_IsSwipeNavigationEnabled(FALSE);
  }
  // With the engine's own error page and script dialogs off, a failed load shows none of its text,
  // and alert or confirm open no box.
  s->put_IsBuiltInErrorPageEnabled(FALSE);
  s->put_AreDefaultScriptDialogsEnabled(FALSE);
  // Runtimes older than 100.0.1185.39 do not offer these.
  if (auto s4 = query<ICoreWebView2Settings4>(s.Get(), IID_ICoreWebView2Settings4)) {
    s4->put_IsGeneralAutofillEnabled(FALSE);
    s4->put_IsPasswordAutosaveEnabled(FALSE);
  }
  // createController switched this off for the time of creation. From here on the engine follows
  // the scale of the monitor the window is on.
  if (auto c3 = query<ICoreWebView2Controller3>(ctrl_.Get(), IID_ICoreWebView2Controller3)) {
    c3->put_ShouldDetectMonitorScaleChanges(TRUE);
  }
}

// Lets the page mark parts of itself as window caption through CSS. False tells the caller that
// the runtime does not offer this or refused it.
bool View::enableNativeRegions() {
  ComPtr<ICoreWebView2Settings> s;
  if (FAILED(wv_->get_Settings(&s))) return false;
  auto s9 = query<ICoreWebView2Settings9>(s.Get(), IID_ICoreWebView2Settings9);
  return s9 && SUCCEEDED(s9->put_IsNonClientRegionSupportEnabled(TRUE));
}

void View::fit() {
  RECT client{};
  // The error code must be fetched at once, before another system call replaces it.
  if (!GetClientRect(parent_, &client)) must(HRESULT_FROM_WIN32(GetLastError()), "client rectangle");
  // The rectangle starts at 0,0 and goes over unscaled, which fits the raw pixel mode set in
  // createController: a client area of 1500 by 900 pixels gives bounds of just that size at any
  // scale.
  if (ctrl_) must(ctrl_->put_Bounds(client), "bounds");
}

void View::setBackground(uint32_t rgb) {
  auto c2 = query<ICoreWebView2Controller2>(ctrl_.Get(), IID_ICoreWebView2Controller2);
  if (!c2) return;
  // Alpha comes first and is fully opaque; each cast keeps the low 8 bits. 0x1E2A38 gives red
  // 0x1E, green 0x2A and blue 0x38.
  c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb)});
}

// The result is JSON text: a script ending in the string ok gives it with its quotes, and
// undefined gives null. A closed view or a failed call gives none.
void View::evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done) {
  if (!wv_) {
    done(std::nullopt);
    return;
  }
  // The answer may come after the view is closed: it needs nothing of it.
  auto finished = handler<ScriptDone, IID_ICoreWebView2ExecuteScriptCompletedHandler>([done](HRESULT hr, LPCWSTR json) {
    done(SUCCEEDED(hr) && json ? std::optional<std::string>(narrow(json)) : std::nullopt);
  });
  if (FAILED(wv_->ExecuteScript(widen(script).c_str(), finished.Get()))) done(std::nullopt);
}

// No event reaches the portable side any more; the engine's window goes.
void View::close() {
  // wv_ serves as the mark of an open view, so a second call, such as the destructor's after an
  // explicit close, does nothing.
  if (!wv_) return;
  wv_->remove_WebMessageReceived(messages_);
  wv_->remove_PermissionRequested(permissions_);
  wv_->remove_WebResourceRequested(requests_);
  wv_->remove_ProcessFailed(failures_);
  wv_->remove_NavigationStarting(navigations_);
  wv_->remove_NewWindowRequested(newWindows_);
  // Emptied before the controller closes: a call that comes back into the view meanwhile finds it
  // closed. The handlers are already gone, so closing raises nothing on the portable side.
  wv_.Reset();
  ctrl_->Close();
  ctrl_.Reset();
}

// A message with files dropped on the page carries them as additional objects.
void View::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr, text = nullptr;
  std::string from = taken(args->get_Source(&source), source).value_or("");
  // The bridge posts strings only; anything else is no message of the page's.
  std::optional<std::string> message = taken(args->TryGetWebMessageAsString(&text), text);
  if (!message) return;
  std::vector<std::optional<std::string>> objects;
  // An older runtime lacks this interface; count then stays 0 and the message is treated as a
  // plain one.
  auto args2 = query<ICoreWebView2WebMessageReceivedEventArgs2>(args, IID_ICoreWebView2WebMessageReceivedEventArgs2);
  ComPtr<ICoreWebView2ObjectCollectionView> collection;
  UINT32 count = 0;
  if (args2 && SUCCEEDED(args2->get_AdditionalObjects(&collection)) && collection &&
      SUCCEEDED(collection->get_Count(&count))) {
    for (UINT32 i = 0; i < count; ++i) {
      ComPtr<IUnknown> object;
      // An object that cannot be fetched, is no file or has no path still gets an empty entry, so
      // positions in the list match those in the page's message.
      if (FAILED(collection->GetValueAtIndex(i, &object))) object.Reset();
      auto file = query<ICoreWebView2File>(object.Get(), IID_ICoreWebView2File);
      LPWSTR path = nullptr;
      if (file && SUCCEEDED(file->get_Path(&path)) && path) {
        objects.push_back(programPath(path));
      } else {
        objects.push_back(std::nullopt);
      }
      // programPath has made its own copy; the pointer is null when no path was given.
      CoTaskMemFree(path);
    }
  }
  // The presence of objects decides, not whether they are files: a list with only empty entries
  // still goes to filesDropped.
  if (objects.empty()) {
    web_.pageMessage(from, *message);
  } else {
    web_.filesDropped(from, *message, objects);
  }
}

// A file comes before a body, and with neither the stream is null, for a response without content.
// The file is moved out of the response, so this can be called once per response. The memory
// stream copies the body, which may then go away.
ComPtr<IStream> View::content(Response& response) {
  ComPtr<IStream> stream;
  if (response.file) {
    stream.Attach(new FileStream(std::move(response.file), response.from, response.length));
  } else if (!response.body.empty()) {
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()), UINT(response.body.size())));
  }
  return stream;
}

void View::onRequest(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(&request)) || !request) return;
  ResourceRequest r;
  LPWSTR uri = nullptr, method = nullptr, range = nullptr;
  r.uri = taken(request->get_Uri(&uri), uri).value_or("");
  r.method = taken(request->get_Method(&method), method).value_or("GET");
  // Of the request's headers only Range is passed on, as text; the portable side works out the
  // part of the file it means.
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(&headers)) && headers) {
    r.range = taken(headers->GetHeader(L"Range", &range), range).value_or("");
  }
  ComPtr<IStream> body;
  if (SUCCEEDED(request->get_Content(&body))) r.body = readAll(body.Get());

  std::optional<Response> answered = web_.resourceRequest(r);
  if (!answered) return;  // the engine goes on by itself
  // The engine takes all headers as one text with line breaks between them and none at the end: A
  // with 1 and B with 2 become "A: 1\r\nB: 2".
  std::string headerText;
  for (const auto& [name, value] : answered->headers) {
    if (!headerText.empty()) headerText += "\r\n";
    headerText += name + ": " + value;
  }
  ComPtr<IStream> stream = content(*answered);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // When no response can be made, none is set, and the engine carries on with the request by
  // itself.
  if (FAILED(env_->CreateWebResourceResponse(stream.Get(), answered->status, widen(answered->reason).c_str(),
                                             widen(headerText).c_str(), &response))) {
    return;
  }
  args->put_Response(response.Get());
}

void View::onFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  // This value stands if the engine cannot tell the kind, as do the two below for reason and exit
  // code.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  std::string details;
  if (auto more = query<ICoreWebView2ProcessFailedEventArgs2>(args, IID_ICoreWebView2ProcessFailedEventArgs2)) {
    COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    int exitCode = 0;
    LPWSTR description = nullptr;
    more->get_Reason(&reason);
    more->get_ExitCode(&exitCode);
    std::string process = taken(more->get_ProcessDescription(&description), description).value_or("");
    // Starts with a space so that it can follow a message directly: reason 1 and exit code 5
    // without a process name give " (reason: 1, exit code: 5)". On runtimes without the second
    // interface it stays empty.
    details = " (reason: " + std::to_string(int(reason)) + ", exit code: " + std::to_string(exitCode) +
              (process.empty() ? "" : ", process: " + process) + ")";
  }
  web_.processFailed(int(kind), details);
}

// ---- Creation ----

// The engine's own environment variables would override the program's choices.
void clearEngineVariables() {
  // Changes the environment of the whole process, so it must run before the engine's environment
  // is created, as create() does.
  for (const wchar_t* name : {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
                              L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"}) {
    SetEnvironmentVariableW(name, L"");
  }
  SetEnvironmentVariableW(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0");
}

// One creation on its way: the window, the page's web view and who waits for the outcome.
struct Creation {
  // The callbacks share this through a shared_ptr, which keeps done alive until the engine
  // answers. The window and the web view are only referred to and must last that long.
  HWND parent;
  WebView& web;
  std::function<void(Created)> done;

  void fail(std::string error) {
    Created created;
    created.error = std::move(error);
    done(std::move(created));
  }
  // A failure found before the engine was asked: told later, as the engine tells its outcomes.
  void failLater(std::string error) {
    // The struct has no shared_ptr to itself, so the posted task gets a copy and does not depend
    // on this object's lifetime.
    auto self = std::make_shared<Creation>(*this);
    Post({"webview creation failed", [self, error = std::move(error)] { self->fail(error); }});
  }
};

void createController(std::shared_ptr<Creation> c, std::shared_ptr<Env> env) {
  auto finished = handler<ControllerDone, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [c, env](HRESULT hr, ICoreWebView2Controller* controller) {
        if (FAILED(hr) || !controller) {
          // A success code without a controller is reported as E_POINTER, since errorText would
          // otherwise describe a success.
          c->fail("error creating controller with " + errorText(FAILED(hr) ? hr : E_POINTER));
          return;
        }
        // The pointer is only lent for the call; the ComPtr adds the reference that keeps the
        // controller.
        ComPtr<ICoreWebView2Controller> ctrl(controller);
        if (auto c3 = query<ICoreWebView2Controller3>(ctrl.Get(), IID_ICoreWebView2Controller3)) {
          // Set before the caller gets the view, so its first fit() is already measured in pixels.
          c3->put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS);
          c3->put_ShouldDetectMonitorScaleChanges(FALSE);
        }
        ComPtr<ICoreWebView2> wv;
        if (HRESULT got = ctrl->get_CoreWebView2(&wv); FAILED(got) || !wv) {
          // The controller already has its window in the parent, so it is closed before the
          // failure is told.
          ctrl->Close();
          c->fail("error getting the web view: " + errorText(FAILED(got) ? got : E_POINTER));
          return;
        }
        Created created;
        // Handed out with the view so that the caller can pass it to create() for the next window.
        created.env = env;
        // The view listens from its constructor on, so its handlers are in place before done can
        // start a navigation.
        created.view = std::make_unique<View>(env->env, ctrl, wv, c->parent, c->web);
        c->done(std::move(created));
      });
  if (HRESULT hr = env->env->CreateCoreWebView2Controller(c->parent, finished.Get()); FAILED(hr)) {
    c->failLater("error creating controller: " + errorText(hr));
  }
}

// Arguments are separated by single spaces, without quoting: "--a" and "--b" give "--a --b", and
// one that contains a space is read as two.
std::wstring joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return widen(out);
}

}  // namespace

std::string runtimeVersion(std::string& err) {
  LPWSTR version = nullptr;
  // A null folder asks for the installed runtime, not one shipped with the program.
  HRESULT hr = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
  std::string out = taken(hr, version).value_or("");
  if (FAILED(hr)) {
    err = errorText(hr);
  } else if (out.empty()) {
    // Success without a version counts as none installed, so an empty result comes with a reason
    // in err, which is otherwise left alone.
    err = "no webview2 found";
  }
  return out;
}

std::function<bool(std::chrono::milliseconds)> WebView2Engine::noteProcesses() {
  std::vector<pid_t> browsers;
  for (pid_t pid : childProcesses(pid_t(GetCurrentProcessId()))) {
    // The path is lowered because file names on Windows ignore case. The backslash at the start of
    // kBrowserProgram makes the whole file name match, not just its end.
    if (toLower(processExe(pid)).ends_with(kBrowserProgram)) browsers.push_back(pid);
  }
  // The list is fixed now; processes started later are not in it. The shared_ptr lets copies of
  // the returned function work on the same noted processes.
  auto noted = std::make_shared<NotedProcesses>(browsers);
  return [noted](std::chrono::milliseconds limit) { return noted->end(limit); };
}

void WebView2Engine::create(NativeWindow& window, std::shared_ptr<Environment> env, const WebOptions& opts,
                            WebView& web, std::function<void(Created)> done) {
  auto c = std::make_shared<Creation>(Creation{reinterpret_cast<HWND>(window.handle()), web, std::move(done)});
  std::string err;
  // Asked first, so that a missing runtime is reported as such before an environment or controller
  // is tried.
  if (runtimeVersion(err).empty()) return c->failLater("error getting Webview2 runtime version: " + err);
  // With an existing environment opts is not looked at: browser arguments and data folder belong
  // to the environment and were settled when it was made.
  if (env) {
    auto shared = std::dynamic_pointer_cast<Env>(env);
    if (!shared) return c->failLater("the environment is not WebView2's");
    return createController(c, shared);
  }
  clearEngineVariables();
  ComPtr<ICoreWebView2EnvironmentOptions> options;
  options.Attach(new Options(joined(opts.Args)));
  auto made = handler<EnvironmentDone, IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [c](HRESULT hr, ICoreWebView2Environment* environment) {
        if (FAILED(hr) || !environment) {
          std::string text = errorText(FAILED(hr) ? hr : E_POINTER);
          std::fprintf(stderr, "[WebView2] Environment creation failed with error code %08lx: %s\n",
                       static_cast<unsigned long>(hr), text.c_str());
          c->fail("failed to create WebView2 environment: " + text);
          return;
        }
        std::fprintf(stderr, "[WebView2] Environment created successfully\n");
        // The second step starts inside the callback of the first; c carries the window and done
        // along. The new Env takes its own reference to the environment, which is only lent here.
        createController(c, std::make_shared<Env>(ComPtr<ICoreWebView2Environment>(environment)));
      });
  // A named variable, since the pointer passed below must stay valid during the call. Without a
  // path null is passed, and the runtime picks the folder.
  std::wstring data = opts.DataPath.empty() ? std::wstring() : widePath(opts.DataPath);
  HRESULT hr = CreateCoreWebView2EnvironmentWithOptions(nullptr, data.empty() ? nullptr : data.c_str(), options.Get(),
                                                        made.Get());
  if (FAILED(hr)) {
    // Here the engine refused the request at once. A missing file is the loader's way of saying
    // that no runtime was found, so it gets the same words as in runtimeVersion.
    c->failLater("error calling Webview2Loader: " +
                 (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? std::string("no webview2 found") : errorText(hr)));
  }
}

}  // namespace dorvo::win::win32
