#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "helpers/shell_actions.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

// The system's text for code, without its trailing line break.
std::string SystemText(HRESULT code) {
  wchar_t text[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, 512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) {
    --length;
  }
  if (length > 0) return Narrow(text, int(length));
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

// The interface identifiers come from the headers' __uuidof, not from the uuid library, whose
// identifiers would all be linked together.
template <class T>
bool Query(IUnknown* object, ComPtr<T>& result) {
  return SUCCEEDED(object->QueryInterface(__uuidof(T), result.Receive())) && result.Get() != nullptr;
}

// The shell's link object.
constexpr CLSID kShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace

void RunFile(const std::string& path) {
  ShellExecuteW(nullptr, nullptr, Widen(path).c_str(), nullptr, nullptr, SW_SHOW);
}

Result CreateShortcut(const std::string& target, const std::string& arguments,
                      const std::string& description, const std::string& workingFolder,
                      const std::string& linkFile) {
  ComScope com;
  ComPtr<IUnknown> object;
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  HRESULT result = CoCreateInstance(kShellLink, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                    __uuidof(IUnknown), object.Receive());
  if (SUCCEEDED(result)) {
    if (!Query(object.Get(), link) || !Query(object.Get(), file)) return {"", "Interface not supported"};
    // The setters only fill the object; Save writes the file, and a file not written is an error.
    link->SetPath(Widen(target).c_str());
    link->SetArguments(Widen(arguments).c_str());
    link->SetDescription(Widen(description).c_str());
    link->SetWorkingDirectory(Widen(workingFolder).c_str());
    result = file->Save(Widen(linkFile).c_str(), TRUE);
  }
  if (FAILED(result)) return {"", SystemText(result)};
  return {};
}

}  // namespace kestrin
