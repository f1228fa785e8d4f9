// The order of versions that decides whether installing is a downgrade.
#include <gtest/gtest.h>

#include "helpers/version_order.h"

namespace kestrin {
namespace {

TEST(VersionOrder, ComparesTheDottedNumbersByValue) {
  struct Case {
    const char* version;
    const char* installed;
    bool older;
  };
  const Case cases[] = {
      {"1.9", "1.10", true},          // numbers, not text
      {"1.10", "1.9", false},
      {"2.0", "2.0.1", true},         // a missing part is 0
      {"2.1", "2.1.0", false},        // the same version
      {"2.1.0", "2.1", false},
      {"2.01", "2.1", false},         // leading zeros do not count
      {"2.1", "2.01", false},
      {"0.9", "1", true},
      {"99999999999999999999.1", "99999999999999999999.2", true},  // longer than any machine word
      {"99999999999999999999", "100000000000000000000", true},
      {"100000000000000000000", "99999999999999999999", false},
      {"2.1-beta", "2.1", false},     // what follows the numbers is not compared
      {"2.1", "2.1-beta", false},
      {"2.0", "2.1-beta", true},
      {"2.0-rc1", "2.1", true},
      {"3.0 build 7", "3.0.12", true},
      {"2.1.", "2.1.1", true},        // a dot without a digit ends the numbers
      {"", "2.0", false},             // no version: no place in the order
      {"2.0", "", false},
      {"beta", "2.0", false},
      {"1.0", "v2.0", false},
      {"v1.0", "2.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsOlderVersion(c.version, c.installed), c.older) << c.version << " against " << c.installed;
}

}  // namespace
}  // namespace kestrin
