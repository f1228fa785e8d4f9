// A folder tree over the shell's namespace, in place of the shell components' folder tree: the
// desktop at the root, then the shell's folders below it, virtual ones (that have no file-system
// path) and hidden ones included. It lists folders only, offers no context menu, no drag and drop
// and no renaming. A folder's children are read again each time it is expanded, so the tree
// follows changes of the file system. Windows only; COM must be initialised on the UI thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/forms.h"

namespace kestrin {

class TShellTree : public TControl {
 public:
  TShellTree(TWinControl* parent, int id);
  ~TShellTree();

  // Shows and selects the folder path. A path the shell cannot find is taken back to its nearest
  // parent that it can; with none, the desktop is selected.
  void SetPath(const std::string& path);
  // The file-system path of the selected folder (a drive root with its trailing backslash), or ""
  // when nothing is selected or the selection has no file-system path.
  std::string SelectedPath() const;
  void SetIndent(int pixels);

 protected:
  LRESULT Reflected(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void FillChildren(HTREEITEM item);
  HTREEITEM root_ = nullptr;  // the desktop
};

}  // namespace kestrin
