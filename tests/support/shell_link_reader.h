// Reads a shortcut file back through the shell-link object, for the Windows tests.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <thread>

#include "package/wide_text.h"

namespace kestrin::test {

struct LinkFields {
  bool loaded = false;
  std::string target, arguments, description, workingFolder;
  // The target as the link's item list names it, which is what Windows resolves. Wine keeps the
  // plain target path (target) only in the ANSI code page, so a name beyond it reads back with
  // '?' there, while the item list carries it whole.
  std::string itemTarget;
};

// Loads linkFile into a fresh shell-link object on a thread of its own, so the COM use of the
// calling thread is not touched. Names are UTF-8, read through the UTF-16 interface.
inline LinkFields ReadLink(const std::string& linkFile) {
  LinkFields fields;
  std::thread reader([&] {
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(Widen(linkFile).c_str(), STGM_READ))) {
        wchar_t text[INFOTIPSIZE] = {};
        fields.loaded = true;
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        fields.target = Narrow(text);
        text[0] = L'\0';
        link->GetArguments(text, INFOTIPSIZE);
        fields.arguments = Narrow(text);
        text[0] = L'\0';
        link->GetDescription(text, INFOTIPSIZE);
        fields.description = Narrow(text);
        text[0] = L'\0';
        link->GetWorkingDirectory(text, MAX_PATH);
        fields.workingFolder = Narrow(text);
        LPITEMIDLIST items = nullptr;
        text[0] = L'\0';
        if (SUCCEEDED(link->GetIDList(&items)) && items != nullptr) {
          if (SHGetPathFromIDListW(items, text)) fields.itemTarget = Narrow(text);
          CoTaskMemFree(items);
        }
      }
    }
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    CoUninitialize();
  });
  reader.join();
  return fields;
}

}  // namespace kestrin::test
