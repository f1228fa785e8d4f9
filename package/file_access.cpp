// The parts of the file routines that are the same on every system.
#include "package/file_access.h"

#include <cstdint>

namespace kestrin {

int32_t ReadBlockAt(PackageFileHandle& file, void* buffer, int32_t& count, int64_t position) {
  Seek64(file, position);  // a failed seek leaves the position where it was, by design
  return ReadBlock(file, buffer, count);
}

bool ReadWholeFile(std::string_view name, std::string& text, int64_t maxBytes) {
  PackageFileHandle file;
  if (!OpenForRead(file, name)) return false;
  const int64_t size = FileSize64(file);
  bool read = size >= 0 && size <= maxBytes && size <= INT32_MAX;
  if (read) {
    text.assign(std::size_t(size), '\0');
    int32_t count = int32_t(size);
    read = ReadBlock(file, text.data(), count) == int32_t(size);
  }
  CloseQuiet(file);
  return read;
}

}  // namespace kestrin
