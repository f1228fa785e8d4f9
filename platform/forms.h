// Our small layer over user32 and comctl32 in place of the desktop class library's forms: the
// application object, forms shown plain or modally, and thin wrappers around the few controls the
// wizard uses. Windows only.
//
// Every control is one window, created at once as the child of its parent control; positions and
// sizes are in pixels relative to the parent's client area. A control's window identifier is a
// hash of its name (ControlId), so that a program driving the wizard from outside can find a
// control by name; the program is given the identifiers, worked out as it is compiled, and keeps
// no names. Only the UI thread touches a window: worker threads reach the UI through
// TThread::Synchronize.
//
// Keyboard: the application's message loop moves the focus with Tab and Shift+Tab (and, out of a
// control that keeps Tab, Ctrl+Tab and Ctrl+Shift+Tab) through the form's controls in creation
// order, clicks the focused button on Enter (elsewhere the default button, unless the focused
// control takes Enter itself), the form's Cancel button on Escape, and the button or check box
// whose caption carries "&" + letter on Alt+letter. A
// control that is hidden, disabled or covered by a sibling (a button beneath another) takes
// neither the focus nor a keyboard click.
//
// DPI: a form is laid out for its window's dots per inch (96 is 100 %). Its fonts are made for that
// DPI, and a form's layout scales every length of its 96-DPI design with Scale. When the window
// moves to a monitor with another DPI (WM_DPICHANGED), the form makes its fonts again, gives them
// to its controls, takes its client size at the new DPI, runs OnDpiChange and then OnResize.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// A handler without arguments: a method of an object, bound with Handler<&Class::Method>(object).
struct TNotifyEvent {
  void (*Code)(void*) = nullptr;
  void* Data = nullptr;
  void operator()() const {
    if (Code != nullptr) Code(Data);
  }
};

template <auto Method, class T>
TNotifyEvent Handler(T* object) {
  return {[](void* data) { (static_cast<T*>(data)->*Method)(); }, object};
}

// A control made without a text.
inline constexpr int kNoText = -1;

enum TModalResult : int { mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrYes = IDYES, mrNo = IDNO, mrRetry = IDRETRY };
enum class TAlign : uint8_t { None, Left, Client };

// The window identifier of the control called name: the low 16 bits of its FNV-1a hash (the bits a
// WM_COMMAND carries), made odd so that it is never 0. A form's table of controls checks, as it is
// compiled, that no two of its names share one.
constexpr int ControlId(const char* name) {
  uint32_t hash = 2166136261u;
  for (; *name != '\0'; ++name) hash = (hash ^ uint8_t(*name)) * 16777619u;
  return int(hash & 0xFFFF) | 1;
}

class TWinControl;
class TForm;

class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  HWND Handle() const { return handle_; }
  TWinControl* Parent() const { return parent_; }
  TForm* Form() const { return form_; }
  // The control that owns window, or null for a window not made by this layer.
  static TControl* FromHandle(HWND window);

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
  void SetTop(int top) { SetBounds(left_, top, width_, height_); }
  void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
  void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
  virtual void SetBounds(int left, int top, int width, int height);

  // Keeps the control at the parent's left edge (its width kept, full height) or filling the rest
  // of the parent, whenever the parent's size changes.
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);

  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  std::string Text() const;
  virtual void SetText(const std::string& text);

  // Its text does not fit inside it: a word wider than a wrapping label, a check box's text wider
  // than the room beside its box.
  virtual bool TextCut() const { return false; }

  // Can take the keyboard focus now: a tab stop, visible with all its parents, enabled, and not
  // covered by a sibling at its centre.
  bool CanFocus() const;
  // Gives the control the keyboard focus; on a form that is not active, once the form is.
  void SetFocus();
  bool TabStop = false;
  // Puts the control above its siblings (it covers them where they overlap).
  void BringToFront();

 protected:
  // id is the window identifier, ControlId of the control's name. className names a system window
  // class; null for a control of this layer's own class. text is the number of the control's first
  // text (package/messages.h), kNoText for none.
  TControl(TWinControl* parent, int id, const wchar_t* className, int text, DWORD style,
           DWORD exStyle = 0);
  // Not virtual: no control is deleted through a pointer to a base class (a program's forms live
  // until it ends), so the destructors stay out of the program unless one is called directly.
  ~TControl();

  friend class TWinControl;
  friend class TForm;
  // A message about this control that its parent window received: WM_COMMAND, WM_NOTIFY, or
  // WM_CTLCOLOR* (the answer a brush, or 0 for the default colours). Its parameters are the
  // message's own. One virtual function for the three keeps every control's table of virtual
  // functions short.
  virtual LRESULT Reflected(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return 0; }
  // The form's font: its bold one for a bold label.
  HFONT Font() const;

  HWND handle_ = nullptr;
  TWinControl* parent_ = nullptr;
  TForm* form_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = TAlign::None;
  // Plain flags rather than virtual functions: a bold label, and a button (whose Cancel and
  // Default the form's keyboard handling reads).
  bool bold_ = false;
  bool button_ = false;
};

// A control of this layer's own window class that holds other controls.
class TWinControl : public TControl {
 public:
  const std::vector<TControl*>& Children() const { return children_; }

 protected:
  TWinControl(TWinControl* parent, int id, DWORD style, DWORD exStyle = 0);
  TWinControl();  // a form: TForm makes the window
  void CreateOwnWindow(int id, DWORD style, DWORD exStyle, HWND parentWindow);

  friend class TControl;
  friend class TForm;
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Places the aligned children: left-aligned ones from the left, a client-aligned one in the rest.
  virtual void Realign();
  virtual RECT ChildArea() const;
  static LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::vector<TControl*> children_;
};

// A plain panel without bevel.
class TPanel : public TWinControl {
 public:
  TPanel(TWinControl* parent, int id) : TWinControl(parent, id, WS_CLIPCHILDREN) {}
};

class TTabSheet;

// A page control whose tabs are hidden: its pages fill it inside a 3-D frame, one shown at a time.
// Only the program switches pages; OnChange is there for a change the user would make.
class TPageControl : public TWinControl {
 public:
  TPageControl(TWinControl* parent, int id) : TWinControl(parent, id, WS_CLIPCHILDREN) {}
  TTabSheet* ActivePage() const { return active_; }
  void SetActivePage(TTabSheet* page);
  TNotifyEvent OnChange;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  RECT ChildArea() const override;

 private:
  friend class TTabSheet;
  TTabSheet* active_ = nullptr;
};

class TTabSheet : public TWinControl {
 public:
  TTabSheet(TPageControl* pages, int id);
};

// A label. With AutoSize it takes the size of its text in its font; with WordWrap as well it keeps
// its width and its height follows the wrapped text, measured again whenever text or width change.
class TLabel : public TControl {
 public:
  TLabel(TWinControl* parent, int id, int text, bool wordWrap = false, bool bold = false);
  void SetText(const std::string& text) override;
  void SetBounds(int left, int top, int width, int height) override;
  bool TextCut() const override { return textWidth_ > width_; }
  bool AutoSize = true;

 private:
  int textWidth_ = 0;  // the widest line of the text as the label shows it
  bool wordWrap_;
};

// A multi-line, read-only text with both scroll bars that keeps the Tab key.
class TMemo : public TControl {
 public:
  TMemo(TWinControl* parent, int id);

 protected:
  LRESULT Reflected(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// A one-line edit box, made empty; a masked one shows a mark for each character typed (passwords).
class TEdit : public TControl {
 public:
  TEdit(TWinControl* parent, int id, bool masked = false);
  TNotifyEvent OnChange;  // the text changed

 protected:
  LRESULT Reflected(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class TButton : public TControl {
 public:
  TButton(TWinControl* parent, int id, int text);
  // Sets the form's modal result to ModalResult (when not mrNone), then runs OnClick.
  void Click();
  TNotifyEvent OnClick;
  TModalResult ModalResult = mrNone;
  bool Cancel = false;  // clicked by Escape
  // Clicked by Enter from a control that does not take Enter itself, when it can be clicked;
  // drawn with the default button's border.
  void SetDefault(bool isDefault);
  bool Default() const { return default_; }
  // The width the button needs to show its text on one line, with the margins of its frame.
  int NeededWidth() const;

 protected:
  LRESULT Reflected(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool default_ = false;
};

class TCheckBox : public TControl {
 public:
  // A check box that wraps keeps the width it is given and takes the height its text needs,
  // wrapped beside its box, when that is more than the height it is given.
  TCheckBox(TWinControl* parent, int id, int text, bool checked = false, bool wordWrap = false);
  bool Checked() const;
  void SetChecked(bool checked);
  // The width the check box needs to show its whole text on one line beside its box.
  int NeededWidth() const;
  // Its text does not fit on one line beside its box; wrapping, a word of it does not.
  bool TextCut() const override;
  void SetBounds(int left, int top, int width, int height) override;
  TNotifyEvent OnClick;

 protected:
  LRESULT Reflected(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The text's extent beside the box: on one line for width 0, else wrapped at the room a check box
  // of width leaves.
  RECT TextExtentBeside(int width) const;
  bool wordWrap_;
};

// A progress bar from 0 to 100.
class TProgressBar : public TControl {
 public:
  TProgressBar(TWinControl* parent, int id);
  int Position() const;
  void SetPosition(int position);
};

// A picture stretched to the control's size.
class TImage : public TWinControl {
 public:
  TImage(TWinControl* parent, int id) : TWinControl(parent, id, 0) {}
  void SetPicture(HBITMAP picture);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HBITMAP picture_ = nullptr;  // not owned
};

enum class TFormBorder : uint8_t {
  Dialog,              // fixed size, caption with the system menu (close box)
  DialogNoSystemMenu,  // fixed size, caption without any title-bar button
};

// A top-level window. A new form is owned by the application's main form, when there is one. While
// the program speaks a language written from right to left (package/ui_texts.h), a new form, and
// every message box, is mirrored: its controls laid out from the right, texts read from the right.
class TForm : public TWinControl {
 public:
  // Sets the client size (given at 96 DPI, scaled to the window's DPI) and centres the window on
  // the screen. The font ("MS Sans Serif", 11 pixels high at 96 DPI) is given to every control
  // made on the form afterwards.
  TForm(TFormBorder border, int clientWidth, int clientHeight);
  ~TForm();

  // Runs OnShow, then shows the window. The first showing also reports the form's size (OnResize),
  // so that a layout sees the texts OnShow has set.
  void Show();
  void Hide();
  // Shows the form with the other forms disabled until ModalResult is set; returns it.
  int ShowModal();
  // Runs OnClose; then a modal form ends with mrCancel, and closing the main form hides it and
  // ends the application.
  void Close();
  // Asked when the user closes the window (its close box, Alt+F4): false keeps it open. The
  // program's own Close calls do not ask.
  virtual bool CloseQuery() { return true; }
  TModalResult ModalResult = mrNone;

  // Every control of the form, in the order they were made.
  const std::vector<TControl*>& Controls() const { return controls_; }

  HFONT NormalFont() const { return font_; }
  HFONT BoldFont() const { return boldFont_; }

  // The window's dots per inch, and a length of the 96-DPI design in pixels at that DPI.
  int Dpi() const { return dpi_; }
  int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  // OnDpiChange runs when the window's DPI has changed, once the controls have the new fonts and
  // the window its new size, before the layout (OnResize): the place to scale the sizes no layout
  // sets.
  TNotifyEvent OnCreate, OnShow, OnResize, OnClose, OnDpiChange;

  // Handles the keys described at the top of this file; true when msg was consumed.
  bool HandleKey(const MSG& msg);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class TControl;
  friend class TWinControl;
  friend class TPageControl;
  friend class TApplication;
  void MoveFocus(bool backwards);
  void FocusFirst();
  void MakeFonts();
  // Sizes the window for the design's client size at the current DPI, its top-left corner at x, y,
  // or in the middle of the screen when centre.
  void Place(int x, int y, bool centre = false);
  void DpiChanged(int dpi, const RECT& suggested);

  int dpi_ = 96;
  int designWidth_, designHeight_;
  DWORD style_, exStyle_;
  HFONT font_ = nullptr;
  HFONT boldFont_ = nullptr;
  std::vector<TControl*> controls_;  // every control of the form, in creation order
  HWND lastFocus_ = nullptr;
  bool modal_ = false;
  bool shown_ = false;
};

class TApplication {
 public:
  // Common controls, COM for the UI thread, the window that runs synchronised calls.
  void Initialize();
  std::string Title;
  // Runs form's OnCreate; the first form becomes the main form. The application keeps a pointer
  // to the main form only and frees no form: a program's forms live until the process ends.
  void CreateForm(TForm* form);
  TForm* MainForm() const { return mainForm_; }
  // Shows the main form and runs the message loop until Terminate is taken.
  void Run();
  // Asks the message loop to end (a quit request); does not stop at once.
  void Terminate();
  // One message through the keyboard handling and to its window; false for WM_QUIT.
  bool ProcessMessage();
  // The process's exit code once the loop has ended.
  int ExitCode = 0;

 private:
  TForm* mainForm_ = nullptr;
};

extern TApplication Application;

enum class TMsgDlgType : uint8_t { Warning, Error, Information };
// The message box's own button sets.
enum class TMsgDlgButtons : uint8_t {
  Ok = MB_OK,
  YesNo = MB_YESNO,
  RetryCancel = MB_RETRYCANCEL,
  CancelTryContinue = MB_CANCELTRYCONTINUE,
};

// A modal message box over the active form: "Warning" with the warning icon, "Error" with the
// error icon or "Information" with the information icon. Returns mrYes, mrNo, mrOk, mrRetry or
// mrCancel.
int MessageDlg(std::string_view message, TMsgDlgType type, TMsgDlgButtons buttons);

}  // namespace kestrin
