// Looks at the message boxes on the desktop from outside, as a user would see them, for the test of
// dorvo.exe under Wine:   dorvo_question_probe [no]
// Prints the number of message boxes shown, then the first one's title and text, a line each, in
// UTF-8. With "no" it answers that one No.
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr int kTextId = 0xFFFF;  // the static control of a message box that holds its text

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring textOf(HWND hwnd) {
  std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
  text.resize(GetWindowTextW(hwnd, text.data(), int(text.size())));
  return text;
}

BOOL CALLBACK noteBox(HWND hwnd, LPARAM boxes) {
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (IsWindowVisible(hwnd) && std::wstring(cls) == L"#32770") {
    reinterpret_cast<std::vector<HWND>*>(boxes)->push_back(hwnd);
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<HWND> boxes;
  EnumWindows(noteBox, LPARAM(&boxes));
  std::string out = std::to_string(boxes.size()) + "\n";
  if (!boxes.empty()) {
    out += utf8(textOf(boxes[0])) + "\n" + utf8(textOf(GetDlgItem(boxes[0], kTextId))) + "\n";
    if (argc > 1 && std::wstring(argv[1]) == L"no") PostMessageW(boxes[0], WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), DWORD(out.size()), &written, nullptr);
  return 0;
}
