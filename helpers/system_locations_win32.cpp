#include <windows.h>

#include "helpers/system_locations.h"

namespace kestrin {

std::string GetWindowsDir() {
  char buffer[512] = {};
  GetWindowsDirectoryA(buffer, sizeof buffer);
  return buffer;
}

}  // namespace kestrin
