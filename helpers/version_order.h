// The order of product versions, for telling an upgrade from a downgrade. Portable.
//
// A version is compared by the dotted numbers it begins with ("2.10.1" after "2.9"), a part that
// is missing counting as 0 ("2.1" and "2.1.0" are the same); numbers of any length compare by
// value. What follows the numbers is not compared: "2.1-beta" and "2.1" are the same version, and
// "2.1-beta" comes after "2.0". A version that does not begin with a number (or no version at
// all) has no place in the order: it is neither older nor newer than any other.
#pragma once

namespace kestrin {

// True when version is older than installed by the rule above (both NUL-ended).
bool IsOlderVersion(const char* version, const char* installed);

}  // namespace kestrin
