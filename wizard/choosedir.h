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

  TPanel Panel1{this, "Panel1"};
  TShellTree directory{&Panel1, "directory"};
  TButton OK{&Panel1, "OK", button_ok};
  TButton cancel{&Panel1, "cancel", button_cancel_plain};

  void FormCreate();
  void FormResize();
  void FormShow();
  void FormDpiChange();
  void okClick();
};

extern Tdir* dir;

}  // namespace kestrin
