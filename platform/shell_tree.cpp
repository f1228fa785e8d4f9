#include "platform/shell_tree.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>

#include "package/wide_text.h"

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
  TVITEMW data = {};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  if (SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&data)) == 0) return nullptr;
  return reinterpret_cast<LPITEMIDLIST>(data.lParam);
}

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT relation) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

// The name in any of the three forms the shell may give it, read as StrRetToBufW into a MAX_PATH
// buffer would (one function less to import, and with it a library): a UTF-16 text of the shell's
// memory (freed here, and cut after MAX_PATH - 1 units), or an ANSI text in the answer itself or
// in the item list.
std::string DisplayName(IShellFolder* folder, LPCITEMIDLIST child) {
  STRRET name;
  if (FAILED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER, &name))) return "";
  if (name.uType == STRRET_WSTR) {
    int length = 0;
    while (length < MAX_PATH - 1 && name.pOleStr[length] != L'\0') ++length;
    std::string text = Narrow(name.pOleStr, length);
    CoTaskMemFree(name.pOleStr);
    return text;
  }
  if (name.uType == STRRET_OFFSET) return SystemAnsiToUtf8(reinterpret_cast<const char*>(child) + name.uOffset);
  if (name.uType == STRRET_CSTR) return SystemAnsiToUtf8(name.cStr);
  return "";
}

// Adds a folder below parent; the item takes over absolute.
HTREEITEM InsertItem(HWND tree, HTREEITEM parent, LPITEMIDLIST absolute, const std::string& name, bool hasChildren) {
  SHFILEINFOW closed = {};
  SHFILEINFOW open = {};
  const auto path = reinterpret_cast<LPCWSTR>(absolute);
  SHGetFileInfoW(path, 0, &closed, sizeof closed, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
  SHGetFileInfoW(path, 0, &open, sizeof open, SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  WideText text(name);
  insert.item.pszText = text.data();
  insert.item.cChildren = hasChildren ? 1 : 0;
  insert.item.iImage = closed.iIcon;
  insert.item.iSelectedImage = open.iIcon;
  insert.item.lParam = reinterpret_cast<LPARAM>(absolute);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(&insert)));
  if (item == nullptr) CoTaskMemFree(absolute);
  return item;
}

// The item list the shell gives for path, or for the nearest parent of path it can parse.
LPITEMIDLIST ParsePath(std::string path) {
  Desktop desktop;
  if (desktop.Get() == nullptr) return nullptr;
  while (!path.empty()) {
    WideText wide(path);
    LPITEMIDLIST list = nullptr;
    if (!wide.empty() && SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &list, nullptr)))
      return list;
    // One level up: "C:\a\b" -> "C:\a" -> "C:\", then give up.
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    const std::size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) break;
    const std::size_t parent = cut == 2 && path[1] == ':' ? 3 : cut;
    if (parent == path.size()) break;
    path.resize(parent);
  }
  return nullptr;
}

}  // namespace

TShellTree::TShellTree(TWinControl* parent, int id)
    : TControl(parent, id, WC_TREEVIEWW, kNoText,
               WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_DISABLEDRAGDROP,
               WS_EX_CLIENTEDGE) {
  TabStop = true;
  // The desktop's item list is the empty one: a copy of its own, as the shell would give it.
  ITEMIDLIST empty = {};
  LPITEMIDLIST desktop = ILCombine(&empty, &empty);
  if (desktop == nullptr) return;
  SHFILEINFOW info = {};
  auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(desktop), 0, &info, sizeof info,
                                                            SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON |
                                                                SHGFI_DISPLAYNAME));
  SendMessageW(handle_, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images));
  root_ = InsertItem(handle_, TVI_ROOT, desktop, Narrow(info.szDisplayName), true);
}

TShellTree::~TShellTree() {
  // Frees the item lists while this object still receives the deletions.
  SendMessageW(handle_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
}

void TShellTree::SetIndent(int pixels) { SendMessageW(handle_, TVM_SETINDENT, WPARAM(pixels), 0); }

void TShellTree::FillChildren(HTREEITEM item) {
  while (HTREEITEM child = NextItem(handle_, item, TVGN_CHILD)) SendMessageW(handle_, TVM_DELETEITEM, 0, LPARAM(child));
  LPITEMIDLIST parentList = ItemList(handle_, item);
  Desktop desktop;
  if (parentList == nullptr || desktop.Get() == nullptr) return;

  IShellFolder* folder = nullptr;
  if (parentList->mkid.cb == 0) {
    folder = desktop.Get();
    folder->AddRef();
  } else if (FAILED(desktop->BindToObject(parentList, nullptr, __uuidof(IShellFolder), reinterpret_cast<void**>(&folder)))) {
    folder = nullptr;
  }
  // The folders found, kept sorted in the shell's order as they come: a binary search for each
  // one's place. A plain array rather than a vector: its few lines cost less than the vector's
  // insertion code.
  LPITEMIDLIST* found = nullptr;
  std::size_t count = 0, capacity = 0;
  if (folder != nullptr) {
    IEnumIDList* list = nullptr;
    if (folder->EnumObjects(handle_, SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, &list) == S_OK && list != nullptr) {
      LPITEMIDLIST child = nullptr;
      ULONG fetched = 0;
      while (list->Next(1, &child, &fetched) == S_OK && fetched == 1) {
        // Folders only: a file the shell can open as a folder (a zip archive) is a stream.
        SFGAOF attributes = SFGAO_FOLDER | SFGAO_STREAM;
        LPCITEMIDLIST one = child;
        if (FAILED(folder->GetAttributesOf(1, &one, &attributes)) || !(attributes & SFGAO_FOLDER) ||
            (attributes & SFGAO_STREAM)) {
          CoTaskMemFree(child);
          continue;
        }
        if (count == capacity) {
          capacity = 2 * capacity + 16;
          auto* grown = new LPITEMIDLIST[capacity];
          if (count != 0) std::memcpy(grown, found, count * sizeof *found);
          delete[] found;
          found = grown;
        }
        // After every folder that does not come after it.
        std::size_t low = 0, high = count;
        while (low < high) {
          const std::size_t middle = (low + high) / 2;
          if (short(HRESULT_CODE(folder->CompareIDs(0, child, found[middle]))) < 0)
            high = middle;
          else
            low = middle + 1;
        }
        std::memmove(found + low + 1, found + low, (count - low) * sizeof *found);
        found[low] = child;
        ++count;
      }
      list->Release();
    }
    for (std::size_t k = 0; k < count; ++k) {
      LPITEMIDLIST child = found[k];
      SFGAOF attributes = SFGAO_HASSUBFOLDER;
      LPCITEMIDLIST one = child;
      if (FAILED(folder->GetAttributesOf(1, &one, &attributes))) attributes = 0;
      InsertItem(handle_, item, ILCombine(parentList, child), DisplayName(folder, child),
                 (attributes & SFGAO_HASSUBFOLDER) != 0);
      CoTaskMemFree(child);
    }
    delete[] found;
    folder->Release();
  }
  if (count == 0) {
    TVITEMW data = {};
    data.mask = TVIF_CHILDREN;
    data.hItem = item;
    data.cChildren = 0;
    SendMessageW(handle_, TVM_SETITEMW, 0, LPARAM(&data));
  }
}

LRESULT TShellTree::Reflected(UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_NOTIFY) return 0;
  // A tree below a Unicode window notifies in the W forms; the A forms lay out the same fields.
  auto* change = reinterpret_cast<NMTREEVIEWW*>(lParam);
  const UINT code = change->hdr.code;
  if ((code == TVN_ITEMEXPANDINGW || code == TVN_ITEMEXPANDINGA) && (change->action & TVE_EXPAND)) {
    FillChildren(change->itemNew.hItem);
  } else if (code == TVN_DELETEITEMW || code == TVN_DELETEITEMA) {
    CoTaskMemFree(reinterpret_cast<void*>(change->itemOld.lParam));
  }
  return 0;
}

void TShellTree::SetPath(const std::string& path) {
  if (root_ == nullptr) return;
  LPITEMIDLIST target = ParsePath(path);
  // Read the folders afresh along the way down.
  SendMessageW(handle_, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, LPARAM(root_));
  HTREEITEM item = root_;
  while (target != nullptr && !ILIsEqual(ItemList(handle_, item), target)) {
    SendMessageW(handle_, TVM_EXPAND, TVE_EXPAND, LPARAM(item));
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
  if (item == root_) SendMessageW(handle_, TVM_EXPAND, TVE_EXPAND, LPARAM(root_));
  SendMessageW(handle_, TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
  SendMessageW(handle_, TVM_ENSUREVISIBLE, 0, LPARAM(item));
}

std::string TShellTree::SelectedPath() const {
  HTREEITEM item = NextItem(handle_, nullptr, TVGN_CARET);
  LPITEMIDLIST list = item != nullptr ? ItemList(handle_, item) : nullptr;
  wchar_t path[MAX_PATH];
  // Empty without a selection or a file-system path (one way out, one text made).
  if (list == nullptr || !SHGetPathFromIDListW(list, path)) path[0] = L'\0';
  return Narrow(path);
}

}  // namespace kestrin
