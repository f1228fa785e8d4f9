/*
 * Recognises a settings record by its marker and rounds bit counts up to whole units.
 */
#include "package/records.h"

#include <cstring>

namespace kestrin {

bool HasInstallMarker(const TInstallInfo& info) {
  return info.Marker.Length == kInstallMarker.size() &&
         std::memcmp(info.Marker.Text, kInstallMarker.data(), kInstallMarker.size()) == 0;
}

int64_t PaddedBlockBytes(int64_t bitCount, int64_t unitBits) {
  if (bitCount <= 0 || unitBits <= 0) return 0;
  // Dividing first avoids the overflow that adding unitBits - 1 could cause.
  int64_t units = bitCount / unitBits + (bitCount % unitBits != 0 ? 1 : 0);
  return units * (unitBits / 8);
}

}  // namespace kestrin
