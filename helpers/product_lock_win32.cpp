#include "helpers/product_lock.h"

#include <windows.h>

#include "helpers/paths.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

std::string TakeProductLock(const std::string& programName) {
  // "Global\" lets runs in other sessions (another user's, a service's) count too. The name after
  // it has its ASCII letters in upper case, so that spellings of one product's name that differ
  // only in case share it, as they share the Uninstall key; it holds no backslash (a mutex name may
  // hold none beyond the namespace's) and is cut to the longest name a mutex may have.
  WideText name("Global\\kestrin " + UpperAscii(programName));
  wchar_t* text = name.data();
  if (name.size() >= MAX_PATH) text[MAX_PATH - 1] = L'\0';
  for (wchar_t* c = text + 7; *c != L'\0'; ++c)
    if (*c == L'\\') *c = L'/';
  // No handle (a mutex of another account that this one may not open) counts as taken by another.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, text);
  const DWORD taken = WaitForSingleObject(mutex, 0);
  if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) return {};  // the handle stays open
  CloseHandle(mutex);
  return FormatText(another_run, programName);
}

}  // namespace kestrin
