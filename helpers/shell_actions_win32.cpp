#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "helpers/shell_actions.h"

namespace kestrin {

namespace {

// The system's text for code, without its trailing line break.
std::string SystemText(HRESULT code) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
    --length;
  }
  if (length > 0) return std::string(text, length);
  char fallback[32];
  wsprintfA(fallback, "OLE error %08lX", static_cast<unsigned long>(code));
  return fallback;
}

// COM for the calling thread for the length of one call. CoUninitialize is owed only for a
// CoInitialize that succeeded (S_OK, or S_FALSE when the thread had it already); a thread already
// in the multithreaded apartment refuses it and must keep its own COM use.
class ComScope {
 public:
  ComScope() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }

 private:
  bool initialised_;
};

// Releases an interface pointer when the call returns.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  void** Receive() { return reinterpret_cast<void**>(&pointer_); }
  T* operator->() const { return pointer_; }
  T* Get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

template <class T>
bool Query(IUnknown* object, REFIID id, ComPtr<T>& result) {
  return SUCCEEDED(object->QueryInterface(id, result.Receive())) && result.Get() != nullptr;
}

std::wstring Widen(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(length - 1);  // without the terminating NUL the call wrote
  return wide;
}

}  // namespace

void ShowError(const std::string& message) {
  MessageBoxA(GetActiveWindow(), message.c_str(), "Error", MB_ICONERROR | MB_OK);
}

void RunFile(const std::string& path) {
  ShellExecuteA(nullptr, nullptr, path.c_str(), nullptr, nullptr, SW_SHOW);
}

Result CreateShortcut(const std::string& target, const std::string& arguments,
                      const std::string& description, const std::string& workingFolder,
                      const std::string& linkFile) {
  ComScope com;
  ComPtr<IUnknown> object;
  HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                     IID_IUnknown, object.Receive());
  if (FAILED(created)) return {"", SystemText(created)};
  ComPtr<IShellLinkA> link;
  ComPtr<IPersistFile> file;
  if (!Query(object.Get(), IID_IShellLinkA, link) || !Query(object.Get(), IID_IPersistFile, file))
    return {"", "Interface not supported"};

  // The setters' and Save's results are not examined: a link that cannot be written is no error.
  link->SetPath(target.c_str());
  link->SetArguments(arguments.c_str());
  link->SetDescription(description.c_str());
  link->SetWorkingDirectory(workingFolder.c_str());
  file->Save(Widen(linkFile).c_str(), TRUE);
  return {};
}

}  // namespace kestrin
