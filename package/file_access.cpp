// The parts of the file routines that are the same on every system.
#include "package/file_access.h"

namespace kestrin {

int32_t ReadBlockAt(PackageFileHandle& file, void* buffer, int32_t& count, int64_t position) {
  Seek64(file, position);  // a failed seek leaves the position where it was, by design
  return ReadBlock(file, buffer, count);
}

}  // namespace kestrin
