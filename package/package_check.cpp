/*
 * Reads the package once, front to back, through one 64 KB buffer into a running CRC-32, and
 * compares the result with the CRC stored in info. The caller's info decides whether there is
 * anything to check, where the bytes start and which form of CRC applies, while the bytes
 * themselves come from the file. A record that the CRC covers is read straight after the loop, so
 * the file position must not move in between.
 */
#include "package/package_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "package/crc32.h"
#include "package/package_extensions.h"
#include "package/proportion.h"

namespace kestrin {

PackageCheck CheckWholePackage(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd,
                               void (*progress)(void* context, int percent), void* context) {
  const std::optional<uint32_t> stored = ReadPackageCrc(info);
  if (!stored) return PackageCheck::Absent;
  const bool withRecord = PackageCrcCoversRecord(info);
  const int64_t start = int32_t(info.ArchiveOffset);
  const int64_t recordStart = packageEnd - int64_t(sizeof(TInstallInfo));
  const int64_t end = withRecord ? packageEnd : recordStart;
  // An ArchiveOffset of 0x80000000 or more has turned negative and is refused here, as is a
  // packageEnd that leaves no room for the record behind start.
  if (start < 0 || recordStart < start || !Seek64(file, start)) return PackageCheck::Failed;

  constexpr int64_t kBufferBytes = 1 << 16;
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBufferBytes]);
  Crc32 crc;
  int shown = -1;
  const auto show = [&](int64_t position) {
    const int percent = Proportion(position - start, end - start, 100);
    if (progress != nullptr && percent != shown) progress(context, shown = percent);
  };
  for (int64_t position = start; position < recordStart;) {
    // 70,000 bytes are read as 65,536 and then 4,464.
    const int32_t wanted = int32_t(std::min<int64_t>(kBufferBytes, recordStart - position));
    int32_t count = wanted;
    if (ReadBlock(file, buffer.get(), count) != wanted) return PackageCheck::Failed;
    crc.Update(buffer.get(), std::size_t(wanted));
    position += wanted;
    show(position);
  }
  if (!withRecord) return crc.Value() == *stored ? PackageCheck::Passed : PackageCheck::Failed;
  // The settings record as it lies in the file (a caller's copy may have been changed since), the
  // stored CRC not counted.
  TInstallInfo record;
  int32_t count = int32_t(sizeof record);
  if (ReadBlock(file, &record, count) != int32_t(sizeof record)) return PackageCheck::Failed;
  show(end);
  return PackageCrcWithRecord(crc, record) == *stored ? PackageCheck::Passed : PackageCheck::Failed;
}

}  // namespace kestrin
