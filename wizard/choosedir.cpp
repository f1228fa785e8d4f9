#include "wizard/choosedir.h"

#include "helpers/shell_actions.h"

namespace kestrin {

Tdir* dir = nullptr;

Tdir::Tdir() : TForm("dir", TFormBorder::Dialog, 271, 306) {
  SetText("Select Folder");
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
  OK.SetBounds(0, 0, Scale(81), Scale(26));
  cancel.SetBounds(0, 0, Scale(81), Scale(26));
}

// Lengths of the 96-DPI design, scaled to the window's DPI.
void Tdir::FormResize() {
  directory.SetTop(Scale(6));
  directory.SetLeft(Scale(6));
  directory.SetWidth(Panel1.Width() - Scale(12));
  directory.SetHeight(Panel1.Height() - OK.Height() - Scale(18));
  cancel.SetTop(directory.Top() + directory.Height() + Scale(6));
  cancel.SetLeft(Panel1.Width() - cancel.Width() - Scale(6));
  OK.SetTop(cancel.Top());
  OK.SetLeft(cancel.Left() - OK.Width() - Scale(6));
}

void Tdir::FormShow() { directory.SetFocus(); }

// The button has already set the modal result OK; a selection without a file-system path keeps
// the dialog open.
void Tdir::okClick() {
  if (!directory.SelectedPath().empty()) return;
  ShowError("You have not specified a valid folder.\nPlease select a folder and click OK.");
  ModalResult = mrNone;
}

}  // namespace kestrin
