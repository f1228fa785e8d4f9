// Reads a shortcut file back through the shell-link object, for the Windows tests.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <thread>

namespace kestrin::test {

struct LinkFields {
  bool loaded = false;
  std::string target, arguments, description, workingFolder;
};

// Loads linkFile into a fresh shell-link object on a thread of its own, so the COM use of the
// calling thread is not touched.
inline LinkFields ReadLink(const std::string& linkFile) {
  LinkFields fields;
  std::thread reader([&] {
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t path[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, linkFile.c_str(), -1, path, MAX_PATH);
      if (SUCCEEDED(file->Load(path, STGM_READ))) {
        char text[INFOTIPSIZE] = {};
        fields.loaded = true;
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        fields.target = text;
        text[0] = '\0';
        link->GetArguments(text, INFOTIPSIZE);
        fields.arguments = text;
        text[0] = '\0';
        link->GetDescription(text, INFOTIPSIZE);
        fields.description = text;
        text[0] = '\0';
        link->GetWorkingDirectory(text, MAX_PATH);
        fields.workingFolder = text;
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
