// The folder chooser: a small modal dialog with a tree of the shell's folders, opened by the
// destination page's Change... button. It keeps no data of its own; its result is the modal
// result and the tree's selection.
#pragma once

#include "package/ui_texts.h"
#include "platform/forms.h"
#include "platform/shell_tree.h"

namespace kestrin {

class Tdir : public TForm {
 public:
  Tdir();

  // The controls' window identifiers, worked out as the program is compiled.
  enum : int { kPanel1 = ControlId("Panel1"), kDirectory = ControlId("directory"), kOk = ControlId("OK"), kCancel = ControlId("cancel") };
  TPanel Panel1{this, kPanel1};
  TShellTree directory{&Panel1, kDirectory};
  TButton OK{&Panel1, kOk, button_ok};
  TButton cancel{&Panel1, kCancel, button_cancel_plain};

  void FormCreate();
  void FormResize();
  void FormShow();
  void FormDpiChange();
  void okClick();
};

extern Tdir* dir;

}  // namespace kestrin
