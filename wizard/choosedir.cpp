#include "wizard/choosedir.h"

namespace kestrin {

Tdir* dir = nullptr;

Tdir::Tdir() : TForm(TFormBorder::Dialog, 271, 306) {
  SetText(UiText(select_folder));
  Panel1.SetAlign(TAlign::Client);
  FormDpiChange();
  OK.ModalResult = mrOk;
  OK.SetDefault(true);  // Enter in the tree chooses
  cancel.ModalResult = mrCancel;
  cancel.Cancel = true;

  OnCreate = Handler<&Tdir::FormCreate>(this);
  OnResize = Handler<&Tdir::FormResize>(this);
  OnShow = Handler<&Tdir::FormShow>(this);
  OnDpiChange = Handler<&Tdir::FormDpiChange>(this);
  OK.OnClick = Handler<&Tdir::okClick>(this);
}

void Tdir::FormCreate() { FormResize(); }

// The sizes no layout rule sets, at the window's DPI.
void Tdir::FormDpiChange() {
  directory.SetIndent(Scale(19));
  const int width = Scale(81), height = Scale(26);
  OK.SetBounds(0, 0, width, height);
  cancel.SetBounds(0, 0, width, height);
}

// Lengths of the 96-DPI design, scaled to the window's DPI.
void Tdir::FormResize() {
  const int s6 = Scale(6);
  directory.SetBounds(s6, s6, Panel1.Width() - Scale(12), Panel1.Height() - OK.Height() - Scale(18));
  const int buttonTop = directory.Top() + directory.Height() + s6;
  cancel.SetBounds(Panel1.Width() - cancel.Width() - s6, buttonTop, cancel.Width(), cancel.Height());
  OK.SetBounds(cancel.Left() - OK.Width() - s6, buttonTop, OK.Width(), OK.Height());
}

void Tdir::FormShow() { directory.SetFocus(); }

// The button has already set the modal result OK; a selection without a file-system path keeps
// the dialog open.
void Tdir::okClick() {
  if (!directory.SelectedPath().empty()) return;
  MessageDlg(UiText(no_valid_folder), TMsgDlgType::Error, TMsgDlgButtons::Ok);
  ModalResult = mrNone;
}

}  // namespace kestrin
