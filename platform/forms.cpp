#include "platform/forms.h"

#include <commctrl.h>
#include <algorithm>
#include <objbase.h>

#include "package/ui_texts.h"
#include "package/wide_text.h"
#include "platform/thread.h"

namespace kestrin {

TApplication Application;

namespace {

constexpr wchar_t kClassName[] = L"KestrinWindow";
ATOM gClassAtom = 0;

// Pixels between a page control's edge and its pages: a 2-pixel raised frame and a 2-pixel gap.
constexpr int kPageInset = 4;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

bool IsOwnWindow(HWND window) {
  return window != nullptr && gClassAtom != 0 && ATOM(GetClassLongPtrW(window, GCW_ATOM)) == gClassAtom;
}

// Mnemonic letters are ASCII; the bytes of a UTF-8 sequence never match one.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether text carries "&" + letter (letter compared without case); "&&" is a plain ampersand.
bool HasMnemonic(const std::string& text, char letter) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return Upper(text[i + 1]) == Upper(letter);
  }
  return false;
}

// The per-monitor DPI calls came with Windows 10 (1607); they are looked up by name so that the
// program still starts on older Windows, where the manifest makes it system-aware and the
// screen's DPI is every window's.
template <class Function>
Function* User32Function(const char* name) {
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int WindowDpi(HWND window) {
  if (auto* getDpiForWindow = User32Function<decltype(GetDpiForWindow)>("GetDpiForWindow"))
    if (const UINT dpi = getDpiForWindow(window)) return int(dpi);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The window rectangle around a client rectangle, with the title bar and frame of that DPI.
void AdjustForDpi(RECT& rect, DWORD style, DWORD exStyle, int dpi) {
  if (auto* adjust = User32Function<decltype(AdjustWindowRectExForDpi)>("AdjustWindowRectExForDpi"))
    if (adjust(&rect, style, FALSE, exStyle, UINT(dpi))) return;
  AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

// The extent of text drawn in control's font with format (DT_CALCRECT added), wrapped at width
// where the format wraps.
RECT TextExtent(HWND control, HFONT font, const std::string& text, UINT format, int width) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  RECT extent = {0, 0, width, 0};
  const WideText wide(text);
  DrawTextW(dc, wide.c_str(), int(wide.size()), &extent, DT_CALCRECT | format);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return extent;
}

// What UpdateWindow does: paints at once what waits to be painted in the window and its children.
void UpdateNow(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

UINT DialogCode(HWND window, const MSG* msg) {
  return UINT(SendMessageW(window, WM_GETDLGCODE, msg != nullptr ? msg->wParam : 0, LPARAM(msg)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TControl

TControl::~TControl() {
  if (handle_ != nullptr && IsWindow(handle_)) DestroyWindow(handle_);
}

TControl* TControl::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  if (IsOwnWindow(window)) return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // A system control: look it up among its parent's children.
  // (GetAncestor rather than GetParent, which the program then need not import: for a child window
  // both give its parent, and an owned window is a child of no window of this layer either way.)
  HWND parentWindow = GetAncestor(window, GA_PARENT);
  if (!IsOwnWindow(parentWindow)) return nullptr;
  auto* parent = static_cast<TWinControl*>(reinterpret_cast<TControl*>(GetWindowLongPtrW(parentWindow, GWLP_USERDATA)));
  if (parent == nullptr) return nullptr;
  for (TControl* child : parent->children_)
    if (child->handle_ == window) return child;
  return nullptr;
}

TControl::TControl(TWinControl* parent, int id, const wchar_t* className, int text, DWORD style,
                   DWORD exStyle)
    : parent_(parent), form_(parent != nullptr ? parent->form_ : nullptr) {
  if (className == nullptr) return;  // a control of our own class: TWinControl creates it
  handle_ = CreateWindowExW(exStyle, className, Widen(text < 0 ? "" : UiText(TextId(text))).c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                            0, 0, 0, 0, parent->handle_, reinterpret_cast<HMENU>(intptr_t(id)),
                            Instance(), nullptr);
  SendMessageW(handle_, WM_SETFONT, WPARAM(Font()), FALSE);
  parent->children_.push_back(this);
  form_->controls_.push_back(this);
}

HFONT TControl::Font() const {
  if (form_ == nullptr) return nullptr;
  return bold_ ? form_->boldFont_ : form_->font_;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  const bool changed = left != left_ || top != top_ || width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  // What MoveWindow does with its repaint flag set.
  if (changed) SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::SetAlign(TAlign align) {
  align_ = align;
  if (parent_ != nullptr) parent_->Realign();
}

bool TControl::Visible() const { return (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool visible) { ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE); }

bool TControl::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }

void TControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }

// The text messages themselves, which is what GetWindowTextW and SetWindowTextW send to a window of
// this program: the program then imports fewer functions.
std::string TControl::Text() const {
  WideText text(std::size_t(SendMessageW(handle_, WM_GETTEXTLENGTH, 0, 0)) + 1);
  return Narrow(text.c_str(), int(SendMessageW(handle_, WM_GETTEXT, text.size(), LPARAM(text.data()))));
}

void TControl::SetText(const std::string& text) { SendMessageW(handle_, WM_SETTEXT, 0, LPARAM(Widen(text).c_str())); }

void TControl::BringToFront() { SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }

bool TControl::CanFocus() const {
  if (!TabStop || !IsWindowVisible(handle_)) return false;
  for (const TControl* control = this; control != nullptr; control = control->parent_)
    if (!IsWindowEnabled(control->handle_)) return false;
  if (parent_ == nullptr) return true;
  POINT centre = {left_ + width_ / 2, top_ + height_ / 2};
  return ChildWindowFromPointEx(parent_->handle_, centre, CWP_SKIPINVISIBLE) == handle_;
}

// On a form that is not active the control is remembered and gets the focus when the form is.
void TControl::SetFocus() {
  if (form_ != nullptr && GetActiveWindow() != form_->handle_)
    form_->lastFocus_ = handle_;
  else
    ::SetFocus(handle_);
}

// ---------------------------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TWinControl* parent, int id, DWORD style, DWORD exStyle)
    : TControl(parent, id, nullptr, kNoText, 0) {
  CreateOwnWindow(id, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, exStyle | WS_EX_CONTROLPARENT,
                  parent->handle_);
  parent->children_.push_back(this);
  form_->controls_.push_back(this);
}

TWinControl::TWinControl() : TControl(nullptr, 0, nullptr, kNoText, 0) {}

void TWinControl::CreateOwnWindow(int id, DWORD style, DWORD exStyle, HWND parentWindow) {
  if (gClassAtom == 0) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &TWinControl::StaticProc;
    windowClass.hInstance = Instance();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    gClassAtom = RegisterClassW(&windowClass);
  }
  const bool child = (style & WS_CHILD) != 0;
  handle_ = CreateWindowExW(exStyle, kClassName, L"", style, 0, 0, 0, 0, parentWindow,
                            child ? reinterpret_cast<HMENU>(intptr_t(id)) : nullptr, Instance(), this);
}

LRESULT CALLBACK TWinControl::StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->handle_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<TControl*>(self)));
  }
  auto* control = reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (control == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return static_cast<TWinControl*>(control)->WindowProc(message, wParam, lParam);
}

LRESULT TWinControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
      HWND from = message == WM_NOTIFY ? reinterpret_cast<NMHDR*>(lParam)->hwndFrom : reinterpret_cast<HWND>(lParam);
      if (TControl* child = FromHandle(from)) {
        const LRESULT result = child->Reflected(message, wParam, lParam);
        // A colour message answered 0 takes the default colours.
        if (result != 0 || message == WM_COMMAND || message == WM_NOTIFY) return result;
      }
      break;
    }
    case WM_SIZE:
      width_ = LOWORD(lParam);
      height_ = HIWORD(lParam);
      Realign();
      return 0;
  }
  return DefWindowProcW(handle_, message, wParam, lParam);
}

RECT TWinControl::ChildArea() const { return RECT{0, 0, width_, height_}; }

void TWinControl::Realign() {
  RECT area = ChildArea();
  for (TControl* child : children_) {
    if (child->align_ == TAlign::Left) {
      child->SetBounds(area.left, area.top, child->width_, area.bottom - area.top);
      area.left += child->width_;
    } else if (child->align_ == TAlign::Client) {
      child->SetBounds(area.left, area.top, area.right - area.left, area.bottom - area.top);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Pages

void TPageControl::SetActivePage(TTabSheet* page) {
  if (page == active_) return;
  TTabSheet* old = active_;
  active_ = page;
  if (page != nullptr) page->SetVisible(true);
  if (old != nullptr) {
    // The focus does not stay on a page that goes out of sight.
    HWND focus = GetFocus();
    const bool focusOnOld = IsChild(old->Handle(), focus);  // false for no focus
    old->SetVisible(false);
    if (focusOnOld) form_->FocusFirst();
  }
}

RECT TPageControl::ChildArea() const {
  return RECT{kPageInset, kPageInset, width_ - kPageInset, height_ - kPageInset};
}

LRESULT TPageControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle_, &paint);
    RECT frame = {0, 0, width_, height_};
    DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
    EndPaint(handle_, &paint);
    return 0;
  }
  return TWinControl::WindowProc(message, wParam, lParam);
}

// Every page fills the pages' area inside the frame (ChildArea): the new one takes it as its
// siblings have it (their bounds stay as they are).
TTabSheet::TTabSheet(TPageControl* pages, int id) : TWinControl(pages, id, WS_CLIPCHILDREN) {
  SetVisible(false);
  align_ = TAlign::Client;
  pages->Realign();
}

// ---------------------------------------------------------------------------------------------
// Simple controls

TLabel::TLabel(TWinControl* parent, int id, int text, bool wordWrap, bool bold)
    : TControl(parent, id, L"STATIC", text, SS_NOPREFIX | (wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP)),
      wordWrap_(wordWrap) {
  bold_ = bold;
  if (bold) SendMessageW(handle_, WM_SETFONT, WPARAM(form_->BoldFont()), FALSE);
  SetBounds(0, 0, 0, 0);
}

void TLabel::SetText(const std::string& text) {
  TControl::SetText(text);
  SetBounds(left_, top_, width_, height_);
}

void TLabel::SetBounds(int left, int top, int width, int height) {
  if (AutoSize) {
    // The text's extent in the label's own font; an empty label is as high as one line.
    std::string text = Text();
    if (text.empty()) text = " ";
    const RECT extent = TextExtent(handle_, Font(), text, DT_EXPANDTABS | DT_NOPREFIX | (wordWrap_ ? DT_WORDBREAK : 0),
                                   wordWrap_ ? width : 0);
    textWidth_ = extent.right;
    // The text's advance width leaves out what its last glyph draws beyond it (the overhang of
    // bold and smoothed text); a label exactly that wide loses its final pixels, so a one-line
    // label gets two more pixels of the design, scaled.
    if (!wordWrap_) width = extent.right + form_->Scale(2);
    height = extent.bottom;
  }
  TControl::SetBounds(left, top, width, height);
}

TMemo::TMemo(TWinControl* parent, int id)
    : TControl(parent, id, L"EDIT", kNoText,
               ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
               WS_EX_CLIENTEDGE) {
  TabStop = true;
  SendMessageW(handle_, EM_SETLIMITTEXT, 0, 0);
}

// Read-only edits would be grey; the memo keeps the colours of a window.
LRESULT TMemo::Reflected(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND || message == WM_NOTIFY) return 0;
  const auto dc = reinterpret_cast<HDC>(wParam);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

TEdit::TEdit(TWinControl* parent, int id, bool masked)
    : TControl(parent, id, L"EDIT", kNoText, ES_AUTOHSCROLL | WS_TABSTOP | (masked ? ES_PASSWORD : 0),
               WS_EX_CLIENTEDGE) {
  TabStop = true;
}

LRESULT TEdit::Reflected(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) OnChange();
  return 0;
}

TButton::TButton(TWinControl* parent, int id, int text)
    : TControl(parent, id, L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP) {
  TabStop = true;
  button_ = true;
}

void TButton::SetDefault(bool isDefault) {
  default_ = isDefault;
  SendMessageW(handle_, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// The frame and the focus rectangle inside it take 4 pixels of the design on either side.
int TButton::NeededWidth() const { return TextExtent(handle_, Font(), Text(), DT_SINGLELINE, 0).right + form_->Scale(8); }

void TButton::Click() {
  if (ModalResult != mrNone) form_->ModalResult = ModalResult;
  OnClick();
}

LRESULT TButton::Reflected(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) Click();
  return 0;
}

TCheckBox::TCheckBox(TWinControl* parent, int id, int text, bool checked, bool wordWrap)
    : TControl(parent, id, L"BUTTON", text, BS_AUTOCHECKBOX | WS_TABSTOP | (wordWrap ? BS_MULTILINE : 0)),
      wordWrap_(wordWrap) {
  TabStop = true;
  SetChecked(checked);
}

// The box of the design is 13 pixels wide, with a gap before the text and room for its overhang.
constexpr int kCheckBoxMargin = 13 + 4 + 3;

RECT TCheckBox::TextExtentBeside(int width) const {
  return TextExtent(handle_, Font(), Text(), width > 0 ? DT_WORDBREAK : DT_SINGLELINE, width - form_->Scale(kCheckBoxMargin));
}

int TCheckBox::NeededWidth() const { return TextExtentBeside(0).right + form_->Scale(kCheckBoxMargin); }

bool TCheckBox::TextCut() const {
  return TextExtentBeside(wordWrap_ ? width_ : 0).right + form_->Scale(kCheckBoxMargin) > width_;
}

// The wrapped text's lines and 4 pixels of the design around them, when that is more than the
// height given (the design's one line is 18 pixels high).
void TCheckBox::SetBounds(int left, int top, int width, int height) {
  if (wordWrap_) height = std::max(height, int(TextExtentBeside(width).bottom) + form_->Scale(4));
  TControl::SetBounds(left, top, width, height);
}

bool TCheckBox::Checked() const { return SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
  SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

LRESULT TCheckBox::Reflected(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) OnClick();
  return 0;
}

TProgressBar::TProgressBar(TWinControl* parent, int id) : TControl(parent, id, PROGRESS_CLASSW, kNoText, 0) {
  SendMessageW(handle_, PBM_SETRANGE32, 0, 100);
}

int TProgressBar::Position() const { return int(SendMessageW(handle_, PBM_GETPOS, 0, 0)); }

void TProgressBar::SetPosition(int position) { SendMessageW(handle_, PBM_SETPOS, WPARAM(position), 0); }

void TImage::SetPicture(HBITMAP picture) {
  picture_ = picture;
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);  // as InvalidateRect(.., TRUE)
}

LRESULT TImage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND && picture_ != nullptr) return 1;
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle_, &paint);
    if (picture_ != nullptr) {
      BITMAP info;
      GetObjectW(picture_, sizeof info, &info);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, picture_);
      SetStretchBltMode(dc, HALFTONE);
      SetBrushOrgEx(dc, 0, 0, nullptr);
      StretchBlt(dc, 0, 0, width_, height_, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
    }
    EndPaint(handle_, &paint);
    return 0;
  }
  return TWinControl::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(TFormBorder border, int clientWidth, int clientHeight)
    : designWidth_(clientWidth), designHeight_(clientHeight) {
  form_ = this;
  style_ = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN | (border == TFormBorder::Dialog ? WS_SYSMENU : 0);
  TForm* main = Application.MainForm();
  exStyle_ = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | (main == nullptr ? WS_EX_APPWINDOW : 0) |
             (LanguageIsRightToLeft() ? WS_EX_LAYOUTRTL : 0);
  CreateOwnWindow(0, style_, exStyle_, main != nullptr ? main->handle_ : nullptr);
  TControl::SetText(Application.Title);
  dpi_ = WindowDpi(handle_);
  MakeFonts();
  Place(0, 0, true);
}

TForm::~TForm() {
  if (handle_ != nullptr && IsWindow(handle_)) DestroyWindow(handle_);
  handle_ = nullptr;
  DeleteObject(font_);
  DeleteObject(boldFont_);
}

// At 96 DPI the bitmap face of the design in English; at any other DPI, or in a translation, its
// outline twin, which has every size, letters of more scripts, and the fonts Windows links to it
// for the others (Chinese, Japanese, Korean).
void TForm::MakeFonts() {
  const wchar_t* face = dpi_ == 96 && LanguageSection().empty() ? L"MS Sans Serif" : L"Microsoft Sans Serif";
  const int height = -Scale(11);
  const auto make = [&](int weight) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
  };
  font_ = make(FW_NORMAL);
  boldFont_ = make(FW_BOLD);
}

void TForm::Place(int x, int y, bool centre) {
  const int width = Scale(designWidth_), height = Scale(designHeight_);
  RECT frame = {0, 0, width, height};
  AdjustForDpi(frame, style_, exStyle_, dpi_);
  if (centre) {
    x = (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2;
  }
  SetWindowPos(handle_, nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // A frame drawn otherwise than computed (a title bar still at the old DPI) is made up for.
  RECT client;
  GetClientRect(handle_, &client);
  if (client.right != width || client.bottom != height) {
    SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left + width - client.right,
                 frame.bottom - frame.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(handle_, &client);
  }
  // The client size the system gave (WM_SIZE) is what the layout works with.
  width_ = client.right;
  height_ = client.bottom;
}

// The window moved to a monitor with another DPI: new fonts for every control, the design's
// client size at the new DPI where the system suggests, the sizes the form scales itself, and the
// layout again.
void TForm::DpiChanged(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  HFONT oldFont = font_, oldBold = boldFont_;  // the controls hold them until they have the new ones
  MakeFonts();
  for (TControl* control : controls_) SendMessageW(control->handle_, WM_SETFONT, WPARAM(control->Font()), FALSE);
  DeleteObject(oldFont);
  DeleteObject(oldBold);
  Place(suggested.left, suggested.top);
  OnDpiChange();
  OnResize();
  RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TForm::Show() {
  OnShow();
  if (!shown_) {
    shown_ = true;
    OnResize();
  }
  ShowWindow(handle_, SW_SHOW);
  UpdateNow(handle_);
}

void TForm::Hide() { ShowWindow(handle_, SW_HIDE); }

int TForm::ShowModal() {
  HWND previous = GetActiveWindow();
  TForm* main = Application.MainForm();
  const bool disableMain = main != nullptr && main != this && IsWindowEnabled(main->handle_);
  if (disableMain) EnableWindow(main->handle_, FALSE);
  ModalResult = mrNone;
  modal_ = true;
  Show();
  while (ModalResult == mrNone) {
    if (!Application.ProcessMessage()) {
      PostQuitMessage(0);  // the application's loop must see the quit request too
      ModalResult = mrCancel;
    }
  }
  // The owner is enabled before this form hides, so that it gets the activation back.
  if (disableMain) EnableWindow(main->handle_, TRUE);
  Hide();
  modal_ = false;
  if (previous != nullptr && previous != handle_) SetActiveWindow(previous);
  return ModalResult;
}

void TForm::Close() {
  OnClose();
  if (modal_) {
    ModalResult = mrCancel;
    return;
  }
  Hide();
  if (this == Application.MainForm()) Application.Terminate();
}

LRESULT TForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (CloseQuery()) Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (IsChild(handle_, focus)) lastFocus_ = focus;  // false for no focus
      } else {
        TControl* last = FromHandle(lastFocus_);
        if (last != nullptr && last->CanFocus())
          ::SetFocus(last->handle_);
        else
          FocusFirst();
      }
      return 0;
    case WM_SIZE:
      TWinControl::WindowProc(message, wParam, lParam);
      OnResize();
      return 0;
    case WM_DPICHANGED:
      DpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
  }
  return TWinControl::WindowProc(message, wParam, lParam);
}

void TForm::FocusFirst() {
  for (TControl* control : controls_) {
    if (control->CanFocus()) {
      ::SetFocus(control->handle_);
      return;
    }
  }
}

void TForm::MoveFocus(bool backwards) {
  const int count = int(controls_.size());
  if (count == 0) return;
  HWND focus = GetFocus();
  int start = backwards ? 0 : count - 1;
  for (int i = 0; i < count; ++i) {
    if (controls_[std::size_t(i)]->handle_ == focus) start = i;
  }
  for (int step = 1; step <= count; ++step) {
    const int i = ((backwards ? start - step : start + step) % count + count) % count;
    TControl* control = controls_[std::size_t(i)];
    if (control->CanFocus()) {
      ::SetFocus(control->handle_);
      return;
    }
  }
}

// Tells a button's parent that it was clicked, as a click does, but leaves the focus where it is:
// Enter and Escape act on the default and Cancel buttons without moving the focus to them.
static void ClickWithoutFocus(HWND button) {
  SendMessageW(GetAncestor(button, GA_PARENT), WM_COMMAND, MAKEWPARAM(GetWindowLongW(button, GWL_ID), BN_CLICKED), LPARAM(button));
}

bool TForm::HandleKey(const MSG& msg) {
  const bool alt = GetKeyState(VK_MENU) < 0;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  // Ctrl+Tab leaves even a control that keeps Tab for itself.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && ctrl && !alt) {
    MoveFocus(GetKeyState(VK_SHIFT) < 0);
    return true;
  }
  if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && !alt && !ctrl) {
    HWND focus = GetFocus();
    const UINT code = focus != nullptr ? DialogCode(focus, &msg) : 0;
    switch (msg.wParam) {
      case VK_TAB:
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
        MoveFocus(GetKeyState(VK_SHIFT) < 0);
        return true;
      case VK_RETURN:
        if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
          SendMessageW(focus, BM_CLICK, 0, 0);
          return true;
        }
        if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;  // a control that takes Enter
        [[fallthrough]];
      case VK_ESCAPE:
        // The default button for Enter, the Cancel button for Escape.
        for (TControl* control : controls_) {
          if (!control->button_) continue;
          const auto* button = static_cast<const TButton*>(control);
          if ((msg.wParam == VK_RETURN ? button->Default() : button->Cancel) && control->CanFocus()) {
            ClickWithoutFocus(control->handle_);
            return true;
          }
        }
        return false;
    }
  }
  if (msg.message == WM_SYSCHAR) {
    for (TControl* control : controls_) {
      const bool clickable =
          DialogCode(control->handle_, nullptr) & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
      if (clickable && control->CanFocus() && HasMnemonic(control->Text(), char(msg.wParam))) {
        SendMessageW(control->handle_, BM_CLICK, 0, 0);
        return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TApplication

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&classes);
  CoInitialize(nullptr);  // the shell's folder objects live on the UI thread
  InitSynchronizeWindow();
}

void TApplication::CreateForm(TForm* form) {
  if (mainForm_ == nullptr) mainForm_ = form;
  form->OnCreate();
}

void TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  while (ProcessMessage()) {
  }
}

void TApplication::Terminate() { PostQuitMessage(0); }

bool TApplication::ProcessMessage() {
  MSG msg;
  if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
  if (msg.hwnd != nullptr) {
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    auto* form = static_cast<TForm*>(IsOwnWindow(root) ? TControl::FromHandle(root) : nullptr);
    if (form != nullptr && form->HandleKey(msg)) return true;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

int MessageDlg(std::string_view message, TMsgDlgType type, TMsgDlgButtons buttons) {
  HWND owner = GetActiveWindow();
  const UINT icon = type == TMsgDlgType::Warning ? MB_ICONWARNING
                    : type == TMsgDlgType::Error ? MB_ICONERROR
                                                 : MB_ICONINFORMATION;
  const TextId caption = type == TMsgDlgType::Warning ? caption_warning
                         : type == TMsgDlgType::Error ? caption_error
                                                      : caption_information;
  UINT flags = icon | UINT(buttons) | (owner == nullptr ? MB_TASKMODAL : 0) |
               (LanguageIsRightToLeft() ? MB_RTLREADING | MB_RIGHT : 0);
  return MessageBoxW(owner, Widen(message).c_str(), Widen(UiText(caption)).c_str(), flags);
}

}  // namespace kestrin
