#include "platform/shell_tree.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <vector>

namespace kestrin {

namespace {

// The shell's desktop folder, released when the call ends.
class Desktop {
 public:
  Desktop() {
    if (FAILED(SHGetDesktopFolder(&folder_))) folder_ = nullptr;
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  ~Desktop() {
    if (folder_ != nullptr) folder_->Release();
  }
  IShellFolder* operator->() const { return folder_; }
  IShellFolder* Get() const { return folder_; }

 private:
  IShellFolder* folder_ = nullptr;
};

// Each tree item keeps the absolute item list of its folder in its lParam.
LPITEMIDLIST ItemList(HWND tree, HTREEITEM item) {
  TVITEMA data = {};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  if (SendMessageA(tree, TVM_GETITEMA, 0, LPARAM(&data)) == 0) return nullptr;
  return reinterpret_cast<LPITEMIDLIST>(data.lParam);
}

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

std::string DisplayName(IShellFolder* folder, LPCITEMIDLIST child) {
  STRRET name;
  char text[MAX_PATH] = {};
  if (SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER, &name))) StrRetToBufA(&name, child, text, MAX_PATH);
  return text;
}

// Adds a folder below parent; the item takes over absolute.
HTREEITEM InsertItem(HWND tree, HTREEITEM parent, LPITEMIDLIST absolute, const std::string& name, bool hasChildren) {
  SHFILEINFOA closed = {};
  SHFILEINFOA open = {};
  const auto path = reinterpret_cast<LPCSTR>(absolute);
  SHGetFileInfoA(path, 0, &closed, sizeof closed, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  SHGetFileInfoA(path, 0, &open, sizeof open, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
  TVINSERTSTRUCTA insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  insert.item.pszText = const_cast<char*>(name.c_str());
  insert.item.cChildren = hasChildren ? 1 : 0;
  insert.item.iImage = closed.iIcon;
  insert.item.iSelectedImage = open.iIcon;
  insert.item.lParam = reinterpret_cast<LPARAM>(absolute);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_INSERTITEMA, 0, LPARAM(&insert)));
  if (item == nullptr) CoTaskMemFree(absolute);
  return item;
}

// The item list the shell gives for path, or for the nearest parent of path it can parse.
LPITEMIDLIST ParsePath(std::string path) {
  Desktop desktop;
  if (desktop.Get() == nullptr) return nullptr;
  while (!path.empty()) {
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), int(wide.size()))));
    LPITEMIDLIST list = nullptr;
    if (!wide.empty() && SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &list, nullptr)))
      return list;
    // One level up: "C:\a\b" -> "C:\a" -> "C:\", then give up.
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    const std::size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) break;
    std::string parent = cut == 2 && path[1] == ':' ? path.substr(0, 3) : path.substr(0, cut);
    if (parent == path) break;
    path = parent;
  }
  return nullptr;
}

}  // namespace

TShellTree::TShellTree(TWinControl* parent, const char* name)
    : TControl(parent, name, WC_TREEVIEWA, "",
               WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP,
               WS_EX_CLIENTEDGE) {
  TabStop = true;
  LPITEMIDLIST desktop = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop))) return;
  SHFILEINFOA info = {};
  auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(reinterpret_cast<LPCSTR>(desktop), 0, &info, sizeof info,
                                                            SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON |
                                                                SHGFI_DISPLAYNAME));
  SendMessageA(handle_, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images));
  root_ = InsertItem(handle_, TVI_ROOT, desktop, info.szDisplayName, true);
}

TShellTree::~TShellTree() {
  // Frees the item lists while this object still receives the deletions.
  SendMessageA(handle_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
}

void TShellTree::SetIndent(int pixels) { SendMessageA(handle_, TVM_SETINDENT, WPARAM(pixels), 0); }

void TShellTree::FillChildren(HTREEITEM item) {
  while (HTREEITEM child = NextItem(handle_, item, TVGN_CHILD)) SendMessageA(handle_, TVM_DELETEITEM, 0, LPARAM(child));
  LPITEMIDLIST parentList = ItemList(handle_, item);
  Desktop desktop;
  if (parentList == nullptr || desktop.Get() == nullptr) return;

  IShellFolder* folder = nullptr;
  if (parentList->mkid.cb == 0) {
    folder = desktop.Get();
    folder->AddRef();
  } else if (FAILED(desktop->BindToObject(parentList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)))) {
    folder = nullptr;
  }
  std::vector<LPITEMIDLIST> found;
  if (folder != nullptr) {
    IEnumIDList* list = nullptr;
    if (folder->EnumObjects(handle_, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, &list) == S_OK && list != nullptr) {
      LPITEMIDLIST child = nullptr;
      ULONG fetched = 0;
      while (list->Next(1, &child, &fetched) == S_OK && fetched == 1) {
        // Folders only: a file the shell can open as a folder (a zip archive) is a stream.
        SFGAOF attributes = SFGAO_FOLDER | SFGAO_STREAM;
        LPCITEMIDLIST one = child;
        if (SUCCEEDED(folder->GetAttributesOf(1, &one, &attributes)) && (attributes & SFGAO_FOLDER) &&
            !(attributes & SFGAO_STREAM))
          found.push_back(child);
        else
          CoTaskMemFree(child);
      }
      list->Release();
    }
    std::sort(found.begin(), found.end(), [folder](LPITEMIDLIST a, LPITEMIDLIST b) {
      return short(HRESULT_CODE(folder->CompareIDs(0, a, b))) < 0;
    });
    for (LPITEMIDLIST child : found) {
      SFGAOF attributes = SFGAO_HASSUBFOLDER;
      LPCITEMIDLIST one = child;
      if (FAILED(folder->GetAttributesOf(1, &one, &attributes))) attributes = 0;
      InsertItem(handle_, item, ILCombine(parentList, child), DisplayName(folder, child),
                 (attributes & SFGAO_HASSUBFOLDER) != 0);
      CoTaskMemFree(child);
    }
    folder->Release();
  }
  if (found.empty()) {
    TVITEMA data = {};
    data.mask = TVIF_CHILDREN;
    data.hItem = item;
    data.cChildren = 0;
    SendMessageA(handle_, TVM_SETITEMA, 0, LPARAM(&data));
  }
}

LRESULT TShellTree::Notify(NMHDR* header) {
  auto* change = reinterpret_cast<NMTREEVIEWA*>(header);
  if (header->code == TVN_ITEMEXPANDINGA && (change->action & TVE_EXPAND)) {
    FillChildren(change->itemNew.hItem);
  } else if (header->code == TVN_DELETEITEMA) {
    CoTaskMemFree(reinterpret_cast<void*>(change->itemOld.lParam));
  }
  return 0;
}

void TShellTree::SetPath(const std::string& path) {
  if (root_ == nullptr) return;
  LPITEMIDLIST target = ParsePath(path);
  // Read the folders afresh along the way down.
  SendMessageA(handle_, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, LPARAM(root_));
  HTREEITEM item = root_;
  while (target != nullptr && !ILIsEqual(ItemList(handle_, item), target)) {
    SendMessageA(handle_, TVM_EXPAND, TVE_EXPAND, LPARAM(item));
    HTREEITEM step = nullptr;
    for (HTREEITEM child = NextItem(handle_, item, TVGN_CHILD); child != nullptr;
         child = NextItem(handle_, child, TVGN_NEXT)) {
      LPITEMIDLIST list = ItemList(handle_, child);
      if (ILIsEqual(list, target) || ILIsParent(list, target, FALSE)) {
        step = child;
        break;
      }
    }
    if (step == nullptr) break;
    item = step;
  }
  if (target != nullptr) CoTaskMemFree(target);
  if (item == root_) SendMessageA(handle_, TVM_EXPAND, TVE_EXPAND, LPARAM(root_));
  SendMessageA(handle_, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
  SendMessageA(handle_, TVM_ENSUREVISIBLE, 0, LPARAM(item));
}

std::string TShellTree::SelectedPath() const {
  HTREEITEM item = NextItem(handle_, nullptr, TVGN_CARET);
  if (item == nullptr) return "";
  LPITEMIDLIST list = ItemList(handle_, item);
  char path[MAX_PATH] = {};
  if (list == nullptr || !SHGetPathFromIDListA(list, path)) return "";
  return path;
}

}  // namespace kestrin
