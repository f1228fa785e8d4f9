// A PackageFileHandle that closes itself: its destructor closes the file, so an open file is
// given back on every path out of its scope, an exception's included. A class member of this
// type is closed even when its class's constructor throws after opening it, which a close in
// that class's own destructor would miss.
#pragma once

#include "package/file_access.h"

namespace kestrin {

class OwnedFile {
 public:
  OwnedFile() = default;
  ~OwnedFile() { CloseQuiet(handle_); }
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  PackageFileHandle& Handle() { return handle_; }
  operator PackageFileHandle&() { return handle_; }

 private:
  PackageFileHandle handle_;
};

}  // namespace kestrin
