#include "helpers/product_lock.h"

#include <windows.h>

#include "package/ui_texts.h"
#include "package/wide_text.h"

namespace kestrin {

Result TakeProductLock(const std::string& programName) {
  // "Global\" lets runs in other sessions (another user's, a service's) count too. The name after
  // it is the product's name in upper case, every letter of Unicode as Windows folds it when it
  // compares names, so that spellings of one product's name that differ only in case share it
  // ("Café" and "CAFÉ"), as they share the Uninstall key and the record. (An ASCII name comes out as
  // earlier versions, which folded ASCII letters only, spelt it: their runs count too.) It holds no
  // backslash (a mutex name may hold none beyond the namespace's) and is cut to the longest name a
  // mutex may have.
  constexpr int kPrefix = 15;  // "Global\kestrin "
  WideText name("Global\\kestrin " + programName);
  wchar_t* text = name.data();
  if (name.size() >= MAX_PATH) text[MAX_PATH - 1] = L'\0';
  CharUpperBuffW(text + kPrefix, DWORD(lstrlenW(text + kPrefix)));
  for (wchar_t* c = text + 7; *c != L'\0'; ++c)
    if (*c == L'\\') *c = L'/';
  // No handle (a mutex of another account that this one may not open) counts as taken by another.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, text);
  const DWORD taken = WaitForSingleObject(mutex, 0);
  if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) return {};  // the handle stays open
  CloseHandle(mutex);
  return {"", FormatText(another_run, programName)};
}

}  // namespace kestrin
