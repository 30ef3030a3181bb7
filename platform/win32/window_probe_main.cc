// deltaup-window-probe: lists the desktop's visible windows and their
// controls, one line each, for tests that drive a dialog under Wine:
//   window HANDLE class="..." text="..." enabled=0|1 rect=LEFT,TOP,RIGHT,BOTTOM
//   control HANDLE id=N class="..." text="..." enabled=0|1 rect=... [pos=P range=LOW,HIGH]
//     [icon=error|warning|information|other]
// Texts in UTF-8, quotes and backslashes escaped, line breaks as \n. The
// lines go to the file named by the one argument (a program started in a
// Wine desktop has no standard output of its caller's), written whole under
// another name first and then renamed.
//   deltaup-window-probe FILE
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

FILE* out = nullptr;

std::string Utf8(const wchar_t* text, int length) {
  if (length <= 0) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') continue;
    if (c == '\t') {
      out += "\\t";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

constexpr int kIconSize = 32;

// 32-bit pixels of a 32 x 32 picture that draw paints on a fresh bitmap.
template <typename Draw>
std::string Pixels(Draw draw) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kIconSize;
  info.bmiHeader.biHeight = kIconSize;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::string pixels;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (draw(memory, screen)) {
      GdiFlush();
      pixels.assign(static_cast<const char*>(bits), kIconSize * kIconSize * 4);
      for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;  // no alpha on the screen
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// What the screen shows at the top left of rect. Another process's icon
// handle cannot be drawn here, but its picture on the screen can be read.
std::string ScreenPixels(const RECT& rect) {
  return Pixels([&rect](HDC memory, HDC screen) {
    return BitBlt(memory, 0, 0, kIconSize, kIconSize, screen, rect.left, rect.top, SRCCOPY) != 0;
  });
}

// A system icon as a static control draws it on a dialog's background.
std::string SystemIconPixels(LPCSTR which) {
  return Pixels([which](HDC memory, HDC) {
    RECT all = {0, 0, kIconSize, kIconSize};
    FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
    return DrawIconEx(memory, 0, 0, LoadIconA(nullptr, which), kIconSize, kIconSize, 0, nullptr,
                      DI_NORMAL) != 0;
  });
}

std::string Describe(HWND window) {
  wchar_t class_name[256] = {};
  GetClassNameW(window, class_name, 256);
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  RECT rect = {};
  GetWindowRect(window, &rect);
  char line[128];
  std::snprintf(line, sizeof line, " enabled=%d rect=%ld,%ld,%ld,%ld",
                IsWindowEnabled(window) ? 1 : 0, rect.left, rect.top, rect.right, rect.bottom);
  std::string description = "class=" + Quoted(Utf8(class_name, lstrlenW(class_name))) +
                            " text=" + Quoted(Utf8(text.c_str(), got)) + line;
  // A message box's icon, told apart from the system's by its pixels.
  if (lstrcmpiW(class_name, L"Static") == 0 &&
      (GetWindowLongW(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    const std::string shown = ScreenPixels(rect);
    const char* kind = "other";
    if (!shown.empty() && shown == SystemIconPixels(IDI_ERROR)) kind = "error";
    if (!shown.empty() && shown == SystemIconPixels(IDI_WARNING)) kind = "warning";
    if (!shown.empty() && shown == SystemIconPixels(IDI_INFORMATION)) kind = "information";
    description += std::string(" icon=") + kind;
  }
  if (lstrcmpiW(class_name, L"msctls_progress32") == 0) {
    std::snprintf(line, sizeof line, " pos=%ld range=%ld,%ld",
                  static_cast<long>(SendMessageW(window, PBM_GETPOS, 0, 0)),
                  static_cast<long>(SendMessageW(window, PBM_GETRANGE, TRUE, 0)),
                  static_cast<long>(SendMessageW(window, PBM_GETRANGE, FALSE, 0)));
    description += line;
  }
  return description;
}

BOOL CALLBACK OnChild(HWND child, LPARAM) {
  if (!IsWindowVisible(child)) return TRUE;
  std::fprintf(out, "control %p id=%d %s\n", static_cast<void*>(child), GetDlgCtrlID(child),
              Describe(child).c_str());
  return TRUE;
}

BOOL CALLBACK OnWindow(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  std::fprintf(out, "window %p %s\n", static_cast<void*>(window), Describe(window).c_str());
  EnumChildWindows(window, OnChild, 0);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: deltaup-window-probe FILE\n");
    return 2;
  }
  const std::string partial = std::string(argv[1]) + ".part";
  out = std::fopen(partial.c_str(), "wb");
  if (out == nullptr) return 1;
  EnumWindows(OnWindow, 0);
  if (std::fclose(out) != 0) return 1;
  return MoveFileExA(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
