#include "win/win32/shell.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <set>

#include "paths.h"
#include "win/shellrules.h"
#include "win/win32/wide.h"
#include "win/window.h"

namespace dorvo::win::win32 {
namespace {

using dorvo::win32::narrow;
using dorvo::win32::programPath;
using dorvo::win32::widen;
using dorvo::win32::widePath;

constexpr const char* kCouldNotOpen = "could not open";
constexpr FILEOPENDIALOGOPTIONS kOpenOptions =
    FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
constexpr FILEOPENDIALOGOPTIONS kSaveOptions =
    FOS_OVERWRITEPROMPT | FOS_STRICTFILETYPES | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;

// COM for the calls of one service on the calling thread; a thread that has it already keeps its own.
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

// Releases a COM object at the end of the scope.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
};

// The shell parses plain paths only, without the long-path prefix.
std::wstring shellPath(const std::string& path) {
  std::wstring w = widen(path);
  for (wchar_t& c : w) {
    if (c == L'/') c = L'\\';
  }
  return w;
}

bool isDir(const std::string& path) {
  DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HWND ownerOf(Window* owner) {
  auto* frameless = dynamic_cast<FramelessWindow*>(owner);
  if (!frameless || frameless->IsDestroyed()) return nullptr;
  return reinterpret_cast<HWND>(frameless->native().handle());
}

std::string chosenPath(IFileDialog* dialog) {
  Held<IShellItem> item;
  if (FAILED(dialog->GetResult(&item.p))) return "";
  PWSTR path = nullptr;
  if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) return "";
  std::string out = programPath(path);
  CoTaskMemFree(path);
  return out;
}

int CALLBACK addFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM names) {
  if (type & TRUETYPE_FONTTYPE) {
    reinterpret_cast<std::set<std::string>*>(names)->insert(
        narrow(std::wstring_view(font->lfFaceName, wcsnlen(font->lfFaceName, LF_FACESIZE))));
  }
  return 1;
}

}  // namespace

bool appsUseLightTheme(HKEY root, const wchar_t* key) {
  DWORD value = 0, size = sizeof value;
  return RegGetValueW(root, key, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
         value == 1;
}

void settingChanged(LPARAM lp) {
  auto* text = reinterpret_cast<const wchar_t*>(lp);
  if (text && std::wstring_view(text) == L"ImmersiveColorSet" && hooks().OnThemeChanged) hooks().OnThemeChanged();
}

// Cancel and every failure answer "".
std::string Shell::FileDialog(const FileDialogOptions& o) {
  ComScope com;
  Held<IFileDialog> dialog;
  HRESULT hr = o.save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                         reinterpret_cast<void**>(&dialog.p))
                      : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                         reinterpret_cast<void**>(&dialog.p));
  if (FAILED(hr)) return "";
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.p->GetOptions(&options);
  dialog.p->SetOptions(options | (o.save ? kSaveOptions : kOpenOptions));
  std::wstring filterName = widen(o.filterName + " (*.pdf)");
  COMDLG_FILTERSPEC filter{filterName.c_str(), L"*.pdf"};
  dialog.p->SetFileTypes(1, &filter);
  dialog.p->SetFileTypeIndex(1);
  if (o.save) {
    // The dialog adds ".pdf" to a name typed without it, before it asks about replacing.
    dialog.p->SetDefaultExtension(L"pdf");
    if (!o.fileName.empty()) dialog.p->SetFileName(widen(o.fileName).c_str());
  }
  if (!o.title.empty()) dialog.p->SetTitle(widen(o.title).c_str());
  // A folder that cannot be parsed leaves the dialog in its own place.
  if (!o.folder.empty()) {
    Held<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(shellPath(o.folder).c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(&folder.p)))) {
      dialog.p->SetFolder(folder.p);
    }
  }
  if (FAILED(dialog.p->Show(ownerOf(o.owner)))) return "";
  return chosenPath(dialog.p);
}

std::string Shell::OpenPath(const std::string& target) {
  TargetKind kind = openTargetKind(target);
  if (kind == TargetKind::Refused) return kCouldNotOpen;
  std::wstring file = kind == TargetKind::Path ? shellPath(target) : widen(target);
  ComScope com;
  AllowSetForegroundWindow(ASFW_ANY);  // the program that opens may come to the front
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) ? "" : kCouldNotOpen;
}

// Settings' page of default apps, showing this program's entries.
std::string Shell::OpenDefaultApps() { return OpenPath("ms-settings:defaultapps?registeredAppUser=Dorvo"); }

// A file that is gone opens its folder, when that is still there.
void Shell::ShowInFolder(const std::string& path) {
  if (openTargetKind(path) != TargetKind::Path) return;
  ComScope com;
  AllowSetForegroundWindow(ASFW_ANY);
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(shellPath(path).c_str());
  if (!item) {
    std::string folder = dirName(cleanPath(path));
    if (isDir(folder)) OpenPath(folder);
    return;
  }
  SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ILFree(item);
}

// Outline fonts only: the page cannot use bitmap and vector fonts. Each call has its own set, so
// any thread may ask.
std::vector<std::string> Shell::FontFamilies() {
  HDC screen = GetDC(nullptr);
  if (!screen) return {};
  LOGFONTW every{};
  every.lfCharSet = DEFAULT_CHARSET;
  std::set<std::string> names;
  EnumFontFamiliesExW(screen, &every, addFamily, reinterpret_cast<LPARAM>(&names), 0);
  ReleaseDC(nullptr, screen);
  return familyList(names);
}

// The request belongs to the calling thread, the UI thread, which lives as long as the process.
void Shell::KeepDisplayOn(bool on) {
  SetThreadExecutionState(on ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED : ES_CONTINUOUS);
}

bool Shell::SystemPrefersLight() { return appsUseLightTheme(HKEY_CURRENT_USER, kPersonalizeKey); }

bool messageBox(const std::string& title, const std::string& text, bool yesNo, bool rightToLeft) {
  UINT style = (yesNo ? MB_YESNO | MB_ICONWARNING : MB_OK | MB_ICONINFORMATION) | MB_SETFOREGROUND;
  if (rightToLeft) style |= MB_RIGHT | MB_RTLREADING;
  int answer = MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), style);
  return answer == IDOK || answer == IDYES;
}

}  // namespace dorvo::win::win32
