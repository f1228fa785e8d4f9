#include "package/package_check.h"

#include <algorithm>
#include <memory>

#include "package/crc32.h"
#include "package/package_extensions.h"
#include "package/proportion.h"

namespace kestrin {

PackageCheck CheckWholePackage(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd,
                               void (*progress)(void* context, int percent), void* context) {
  const std::optional<uint32_t> stored = ReadPackageCrc(info);
  if (!stored) return PackageCheck::Absent;
  const int64_t start = int32_t(info.ArchiveOffset);
  const int64_t end = packageEnd - int64_t(sizeof(TInstallInfo));
  if (start < 0 || end < start || !Seek64(file, start)) return PackageCheck::Failed;

  constexpr int64_t kBufferBytes = 1 << 16;
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBufferBytes]);
  Crc32 crc;
  int shown = -1;
  for (int64_t position = start; position < end;) {
    const int32_t wanted = int32_t(std::min<int64_t>(kBufferBytes, end - position));
    int32_t count = wanted;
    if (ReadBlock(file, buffer.get(), count) != wanted) return PackageCheck::Failed;
    crc.Update(buffer.get(), std::size_t(wanted));
    position += wanted;
    const int percent = Proportion(position - start, end - start, 100);
    if (progress != nullptr && percent != shown) progress(context, shown = percent);
  }
  return crc.Value() == *stored ? PackageCheck::Passed : PackageCheck::Failed;
}

}  // namespace kestrin
