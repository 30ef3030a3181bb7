#include "platform/win32/win32_dialog_host.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/win32/main_dialog_ids.h"

namespace deltaup {

namespace {

static_assert(static_cast<int>(ControlId::IDC_FILE_PROGRESS) == DELTAUP_FILE_PROGRESS &&
                  static_cast<int>(ControlId::IDC_EXIT) == DELTAUP_EXIT_BUTTON &&
                  static_cast<int>(ControlId::IDC_UPDATE) == DELTAUP_UPDATE_BUTTON &&
                  static_cast<int>(ControlId::IDC_TOTAL_PROGRESS) == DELTAUP_TOTAL_PROGRESS &&
                  static_cast<int>(ControlId::IDC_INTRO_LINE) == DELTAUP_INTRO_LINE &&
                  static_cast<int>(ControlId::IDC_FILE_COUNT) == DELTAUP_FILE_COUNT,
              "the template's control numbers are the dialog's ids");

// Posted to the dialog when a bar has a position it does not show yet.
constexpr UINT kShowBarsMessage = WM_APP + 1;
// Posted by EndDialog from a thread other than the dialog's.
constexpr UINT kEndMessage = WM_APP + 2;
constexpr int kNoPosition = -1;
constexpr size_t kPathCapacity = MAX_PATH;

const wchar_t* Wide(std::u16string_view text, std::wstring* storage) {
  storage->assign(text.begin(), text.end());
  return storage->c_str();
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

UINT BoxIcon(MessageBoxKind kind) {
  switch (kind) {
    case MessageBoxKind::kError:
      return MB_ICONERROR;
    case MessageBoxKind::kWarning:
      return MB_ICONWARNING;
    case MessageBoxKind::kInformation:
      break;
  }
  return MB_ICONINFORMATION;
}

// The folder holds the base file as a file this process can open for
// reading with no sharing: the folder, a backslash and the name (a drive
// root's own backslash makes two, which the file functions accept).
bool HoldsBaseFile(const std::wstring& folder, const std::wstring& base_file) {
  const std::wstring candidate = folder + L"\\" + base_file;
  if (candidate.size() >= kPathCapacity) return false;
  HANDLE file = CreateFileW(candidate.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool PathOf(LPCITEMIDLIST items, std::wstring* path) {
  wchar_t buffer[kPathCapacity] = {};
  if (items == nullptr || !SHGetPathFromIDListW(items, buffer)) return false;
  *path = buffer;
  return true;
}

struct BrowseRule {
  std::wstring base_file;
  std::wstring refusal;  // the status line under a folder refused
};

int CALLBACK OnBrowserEvent(HWND browser, UINT message, LPARAM lparam, LPARAM data) {
  if (message != BFFM_SELCHANGED) return 0;
  const BrowseRule& rule = *reinterpret_cast<const BrowseRule*>(data);
  std::wstring folder;
  const bool named = PathOf(reinterpret_cast<LPCITEMIDLIST>(lparam), &folder);
  const bool acceptable = named && HoldsBaseFile(folder, rule.base_file);
  // Nothing is said while no folder is highlighted.
  const wchar_t* status = acceptable || !named ? L"" : rule.refusal.c_str();
  SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(status));
  SendMessageW(browser, BFFM_ENABLEOK, 0, acceptable ? 1 : 0);
  // Wine's browser sets OK by its own rule after this callback returns;
  // posted, the answer comes after that, and the last selection's wins.
  PostMessageW(browser, BFFM_ENABLEOK, 0, acceptable ? 1 : 0);
  return 0;
}

// The stop question's own button texts, put in by a hook on the asking
// thread as the box is made: MessageBoxW only knows Yes and No.
struct QuestionButtons {
  HHOOK hook = nullptr;
  std::wstring stop;
  std::wstring go_on;
  bool dressed = false;
};
thread_local QuestionButtons* question_buttons = nullptr;

// The box's rectangle of a control, in the box's client coordinates.
RECT ClientRect(HWND box, HWND control) {
  RECT rect = {};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

int TextWidth(HWND control, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

// The box sizes its buttons for Yes and No: longer texts get wider
// buttons, side by side in the middle, and the box grows to hold them.
void FitButtons(HWND box, const QuestionButtons& buttons) {
  HWND stop = GetDlgItem(box, IDYES);
  HWND go_on = GetDlgItem(box, IDNO);
  if (stop == nullptr || go_on == nullptr) return;
  const RECT first = ClientRect(box, stop);
  const RECT second = ClientRect(box, go_on);
  const int height = static_cast<int>(first.bottom - first.top);
  const int padding = height;  // on both sides of the text together
  const int width = std::max<int>({static_cast<int>(first.right - first.left),
                                   TextWidth(stop, buttons.stop) + padding,
                                   TextWidth(go_on, buttons.go_on) + padding});
  const int gap = static_cast<int>(second.left - first.right);
  const int row = 2 * width + gap;
  RECT client = {};
  GetClientRect(box, &client);
  const int margin = height / 2;
  const int grow = std::max(0, row + 2 * margin - static_cast<int>(client.right));
  if (grow > 0) {
    RECT outer = {};
    GetWindowRect(box, &outer);
    SetWindowPos(box, nullptr, outer.left - grow / 2, outer.top, outer.right - outer.left + grow,
                 outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(box, &client);
  }
  const int left = (static_cast<int>(client.right) - row) / 2;
  MoveWindow(stop, left, first.top, width, height, TRUE);
  MoveWindow(go_on, left + width + gap, second.top, width, height, TRUE);
}

// After the box has laid itself out (Wine lays it out after activating it).
LRESULT CALLBACK OnQuestionShown(int code, WPARAM wparam, LPARAM lparam) {
  QuestionButtons* buttons = question_buttons;
  if (buttons == nullptr) return 0;
  const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  if (code == HC_ACTION && call->message == WM_INITDIALOG && !buttons->dressed &&
      GetDlgItem(call->hwnd, IDYES) != nullptr) {
    buttons->dressed = true;
    HWND box = call->hwnd;
    SetDlgItemTextW(box, IDYES, buttons->stop.c_str());
    SetDlgItemTextW(box, IDNO, buttons->go_on.c_str());
    FitButtons(box, *buttons);
  }
  return CallNextHookEx(buttons->hook, code, wparam, lparam);
}

// A button's first letter is its key with Alt.
std::wstring WithMnemonic(std::u16string_view text) {
  std::wstring wide;
  Wide(text, &wide);
  return wide.empty() ? wide : L"&" + wide;
}

class Win32MainDialog : public Dialog {
 public:
  // The dialog's window from its creation to its end; null otherwise.
  void Attach(HWND window) { window_.store(window); }
  HWND window() const { return window_.load(); }

  // Shows the bars' latest positions (dialog thread).
  void ShowBars() {
    bars_posted_.store(false);
    HWND dialog = window();
    for (int id : {DELTAUP_TOTAL_PROGRESS, DELTAUP_FILE_PROGRESS}) {
      const int position = Bar(id).load();
      if (dialog != nullptr && position != kNoPosition)
        SendDlgItemMessageW(dialog, id, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
  }

  void SetCaption(std::u16string_view text) override {
    std::wstring wide;
    SetWindowTextW(window(), Wide(text, &wide));
  }

  void SetIcon(const uint8_t* png, size_t size) override {
    // Made once for the life of the process, as the icon from the
    // executable's resources would be.
    HICON big = MakeIcon(png, size, SM_CXICON);
    HICON small = MakeIcon(png, size, SM_CXSMICON);
    if (big != nullptr) PostMessageW(window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (small != nullptr)
      PostMessageW(window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }

  void SetButtonText(ControlId button, std::u16string_view text) override {
    std::wstring wide;
    SendMessageW(GetDlgItem(window(), static_cast<int>(button)), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Wide(text, &wide)));
  }

  void SetButtonEnabled(ControlId button, bool enabled) override {
    EnableWindow(GetDlgItem(window(), static_cast<int>(button)), enabled ? TRUE : FALSE);
  }

  void SetBarRange(ControlId bar, int minimum, int maximum) override {
    if (!IsBar(bar)) return;
    SendDlgItemMessageW(window(), static_cast<int>(bar), PBM_SETRANGE32,
                        static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
  }

  void SetBarPosition(ControlId bar, int position) override {
    if (!IsBar(bar)) return;
    Bar(static_cast<int>(bar)).store(position);
    if (!bars_posted_.exchange(true)) PostMessageW(window(), kShowBarsMessage, 0, 0);
  }

  void ShowMessageBox(std::u16string_view caption, std::u16string_view text, MessageBoxKind kind,
                      MessageBoxOwner owner) override {
    std::u16string shown(text);
    if (owner == MessageBoxOwner::kDialog) {
      std::lock_guard<std::mutex> lock(notices_mutex_);
      shown += notices_;
      notices_.clear();
    }
    std::wstring wide_caption, wide_text;
    MessageBoxW(owner == MessageBoxOwner::kDialog ? window() : nullptr, Wide(shown, &wide_text),
                Wide(caption, &wide_caption), MB_OK | BoxIcon(kind));
  }

  void ShowNotice(std::u16string_view text) override {
    std::lock_guard<std::mutex> lock(notices_mutex_);
    notices_ += u"\n";
    notices_ += text;
  }

  void SetLabelText(ControlId label, std::u16string_view text) override {
    // The pass alone has no label here: the file count names it.
    if (label != ControlId::IDC_INTRO_LINE && label != ControlId::IDC_FILE_COUNT) return;
    std::wstring wide;
    SendMessageW(GetDlgItem(window(), static_cast<int>(label)), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(Wide(text, &wide)));
  }

  bool AskToStop(std::u16string_view caption, std::u16string_view question,
                 std::u16string_view stop, std::u16string_view go_on) override {
    QuestionButtons buttons;
    buttons.stop = WithMnemonic(stop);
    buttons.go_on = WithMnemonic(go_on);
    buttons.hook = SetWindowsHookExW(WH_CALLWNDPROCRET, OnQuestionShown, nullptr, GetCurrentThreadId());
    question_buttons = &buttons;
    std::wstring wide_caption, wide_question;
    // Continue is the default: Enter keeps the run going.
    const int answer =
        MessageBoxW(window(), Wide(question, &wide_question), Wide(caption, &wide_caption),
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    question_buttons = nullptr;
    if (buttons.hook != nullptr) UnhookWindowsHookEx(buttons.hook);
    return answer == IDYES;
  }

  void SetFolderRefusal(std::u16string_view text) override {
    std::lock_guard<std::mutex> lock(notices_mutex_);
    Wide(text, &folder_refusal_);
  }

  std::optional<std::string> BrowseInstallFolder(std::u16string_view title,
                                                 std::u16string_view base_file) override {
    // The browser is a COM client on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring wide_title;
    Wide(title, &wide_title);
    BrowseRule rule;
    Wide(base_file, &rule.base_file);
    {
      std::lock_guard<std::mutex> lock(notices_mutex_);
      rule.refusal = folder_refusal_;
    }
    BROWSEINFOW info = {};
    info.hwndOwner = window();
    info.pidlRoot = nullptr;
    info.pszDisplayName = nullptr;
    info.lpszTitle = wide_title.c_str();
    info.ulFlags = rule.refusal.empty() ? 0 : BIF_STATUSTEXT;
    info.lpfn = OnBrowserEvent;
    info.lParam = reinterpret_cast<LPARAM>(&rule);
    info.iImage = 0;
    LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
    std::optional<std::string> result;
    std::wstring folder;
    // OK is enabled only for a folder that holds the base file; asked
    // again, as the file may have gone since.
    if (chosen != nullptr && PathOf(chosen, &folder) && HoldsBaseFile(folder, rule.base_file))
      result = ToUtf8(folder);
    if (chosen != nullptr) CoTaskMemFree(chosen);
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
  }

 private:
  static bool IsBar(ControlId bar) {
    return bar == ControlId::IDC_TOTAL_PROGRESS || bar == ControlId::IDC_FILE_PROGRESS;
  }
  std::atomic<int>& Bar(int id) { return id == DELTAUP_TOTAL_PROGRESS ? total_ : file_; }

  static HICON MakeIcon(const uint8_t* png, size_t size, int metric) {
    const int pixels = GetSystemMetrics(metric);
    return CreateIconFromResourceEx(const_cast<PBYTE>(png), static_cast<DWORD>(size), TRUE,
                                    0x00030000, pixels, pixels, LR_DEFAULTCOLOR);
  }

  std::atomic<HWND> window_{nullptr};
  std::atomic<int> total_{kNoPosition};
  std::atomic<int> file_{kNoPosition};
  std::atomic<bool> bars_posted_{false};
  std::mutex notices_mutex_;
  std::u16string notices_;  // for the next box the dialog owns
  std::wstring folder_refusal_;
};

class Win32DialogHost : public DialogHost {
 public:
  int RunModal(DialogEvents& events) override {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    events_ = &events;
    const INT_PTR code = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DELTAUP_MAIN_DIALOG),
                                         nullptr, OnMessage, reinterpret_cast<LPARAM>(this));
    dialog_.Attach(nullptr);
    events_ = nullptr;
    return static_cast<int>(code);
  }

  void EndDialog(int code) override {
    HWND window = dialog_.window();
    if (window == nullptr) return;
    // The run thread ends the dialog too; the dialog's own thread does it.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      ::EndDialog(window, code);
    } else {
      PostMessageW(window, kEndMessage, static_cast<WPARAM>(code), 0);
    }
  }

  Dialog& dialog() override { return dialog_; }

 private:
  static INT_PTR CALLBACK OnMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(window, DWLP_USER, lparam);
      Win32DialogHost* host = reinterpret_cast<Win32DialogHost*>(lparam);
      host->dialog_.Attach(window);
      host->events_->OnInitDialog(host->dialog_);
      return FALSE;  // no default focus
    }
    Win32DialogHost* host = reinterpret_cast<Win32DialogHost*>(GetWindowLongPtrW(window, DWLP_USER));
    if (host == nullptr) return FALSE;
    if (message == kShowBarsMessage) {
      host->dialog_.ShowBars();
    } else if (message == kEndMessage) {
      ::EndDialog(window, static_cast<INT_PTR>(wparam));
    } else if (message == WM_CLOSE) {
      // The close box and Alt+F4; the logic decides.
      host->events_->OnCloseClicked();
      SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
      return TRUE;
    } else if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
      // Enter and Escape (IDOK, IDCANCEL) do nothing.
      if (LOWORD(wparam) == DELTAUP_UPDATE_BUTTON) host->events_->OnUpdateClicked();
      if (LOWORD(wparam) == DELTAUP_EXIT_BUTTON) host->events_->OnExitClicked();
    }
    return FALSE;
  }

  Win32MainDialog dialog_;
  DialogEvents* events_ = nullptr;
};

}  // namespace

std::unique_ptr<DialogHost> OpenWin32DialogHost() { return std::make_unique<Win32DialogHost>(); }

}  // namespace deltaup
