// Windows body of the file routines.
#include <windows.h>

#include "package/file_access.h"
#include "package/file_access_common.h"
#include "package/wide_text.h"

namespace kestrin {

namespace {

using GetFileSizeExFn = BOOL(WINAPI*)(HANDLE, PLARGE_INTEGER);
using SetFilePointerExFn = BOOL(WINAPI*)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);

// Null means that the 32-bit call is used instead. Both are constant-initialised, which happens
// before gEntryPointLoader's constructor runs, so they cannot overwrite what it loads.
GetFileSizeExFn gGetFileSizeEx = nullptr;
SetFilePointerExFn gSetFilePointerEx = nullptr;

// Fills the entry-point slots before any other code of the program runs.
struct EntryPointLoader {
  EntryPointLoader() { LoadFileEntryPoints(); }
} gEntryPointLoader;

HANDLE OsHandle(const PackageFileHandle& file) { return reinterpret_cast<HANDLE>(file.Os); }

// As in the POSIX body, Os and State are set only on success, and the handle passed in must not be
// open, or its old HANDLE would be lost.
bool Open(PackageFileHandle& file, std::string_view name, DWORD disposition, FileOpenState state) {
  const char* path = detail::StoreFileName(file, name);
  if (path == nullptr) return false;
  // Leaving out FILE_SHARE_DELETE means that others cannot delete or rename the file while it is
  // open. Without backup semantics among the flags, CreateFileW also refuses directories, which
  // the POSIX body has to test for itself.
  HANDLE h = CreateFileW(Widen(path).c_str(), state == FileOpenState::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so a null test would miss it.
  if (h == INVALID_HANDLE_VALUE) return false;
  file.Os = reinterpret_cast<intptr_t>(h);
  file.State = state;
  return true;
}

}  // namespace

void LoadFileEntryPoints() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");  // in every process, from its start
  if (kernel == nullptr) {
    ClearFileEntryPoints();
    return;
  }
  // Each lookup stands alone: a name that kernel32 does not export yields null, and only the
  // routines using that slot fall back. The step through void* avoids compiler warnings about
  // casting between unrelated function types.
  gGetFileSizeEx = reinterpret_cast<GetFileSizeExFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetFileSizeEx")));
  gSetFilePointerEx = reinterpret_cast<SetFilePointerExFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetFilePointerEx")));
}

void ClearFileEntryPoints() {
  gGetFileSizeEx = nullptr;
  gSetFilePointerEx = nullptr;
}

// Needs both slots, although FileSize64 uses only the first, and FilePos64 and Seek64 only the
// second.
bool FileEntryPointsLoaded() { return gGetFileSizeEx != nullptr && gSetFilePointerEx != nullptr; }

bool OpenForRead(PackageFileHandle& file, std::string_view name) {
  return Open(file, name, OPEN_EXISTING, FileOpenState::Read);
}

bool CreateForWrite(PackageFileHandle& file, std::string_view name) {
  return Open(file, name, CREATE_ALWAYS, FileOpenState::ReadWrite);
}

bool CreateNewForWrite(PackageFileHandle& file, std::string_view name) {
  return Open(file, name, CREATE_NEW, FileOpenState::ReadWrite);
}

// count is the request on entry and the result on return, so it is cleared before the first check
// can leave. Any failing pass reports 0, even when earlier passes delivered bytes.
int32_t ReadBlock(PackageFileHandle& file, void* buffer, int32_t& count) {
  int32_t wanted = count;
  count = 0;
  if (!detail::CanRead(file) || wanted <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  while (count < wanted) {
    DWORD got = 0;
    if (!ReadFile(OsHandle(file), out + count, DWORD(wanted - count), &got, nullptr)) {
      count = 0;
      return 0;
    }
    // A successful ReadFile with 0 bytes marks the end of the file, so the caller gets a count
    // below its request.
    if (got == 0) break;  // end of file
    count += int32_t(got);
  }
  return count;
}

bool WriteBlock(PackageFileHandle& file, const void* buffer, int32_t count) {
  if (!detail::CanWrite(file) || count < 0) return false;
  const auto* in = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    DWORD wrote = 0;
    // A successful write of 0 bytes counts as failure too, since the loop would otherwise never
    // advance.
    if (!WriteFile(OsHandle(file), in + done, DWORD(count - done), &wrote, nullptr) || wrote == 0)
      return false;
    done += int32_t(wrote);
  }
  return true;
}

// State decides whether there is anything to close, so a handle never opened, or closed before, is
// left alone.
void CloseQuiet(PackageFileHandle& file) {
  if (file.State != FileOpenState::Closed) CloseHandle(OsHandle(file));
  file.State = FileOpenState::Closed;
  file.Os = -1;
}

// A result of 0 can mean an empty file, a closed handle or a failed query; callers cannot tell
// these apart.
int64_t FileSize64(PackageFileHandle& file) {
  if (file.State == FileOpenState::Closed) return 0;
  if (gGetFileSizeEx != nullptr) {
    LARGE_INTEGER size;
    return gGetFileSizeEx(OsHandle(file), &size) ? size.QuadPart : 0;
  }
  DWORD low = GetFileSize(OsHandle(file), nullptr);
  if (low == INVALID_FILE_SIZE) return 0;
  return int32_t(low);
}

// Both ways ask for a move of 0 bytes from the current position, which only reports it.
int64_t FilePos64(PackageFileHandle& file) {
  if (file.State == FileOpenState::Closed) return -1;
  if (gSetFilePointerEx != nullptr) {
    LARGE_INTEGER zero, position;
    zero.QuadPart = 0;
    return gSetFilePointerEx(OsHandle(file), zero, &position, FILE_CURRENT) ? position.QuadPart : -1;
  }
  DWORD low = SetFilePointer(OsHandle(file), 0, nullptr, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER) return -1;
  return int32_t(low);
}

// Seeking past the end succeeds, and a read there delivers 0 bytes. There is no test for negative
// positions as in the POSIX body; SetFilePointerEx itself refuses them.
bool Seek64(PackageFileHandle& file, int64_t position) {
  if (file.State == FileOpenState::Closed) return false;
  if (gSetFilePointerEx != nullptr) {
    LARGE_INTEGER target;
    target.QuadPart = position;
    return gSetFilePointerEx(OsHandle(file), target, nullptr, FILE_BEGIN) != 0;
  }
  // With no pointer for a high half, SetFilePointer takes the distance as a signed 32-bit number.
  LONG low = LONG(int32_t(uint32_t(uint64_t(position))));
  return SetFilePointer(OsHandle(file), low, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

}  // namespace kestrin
