// One setup or uninstall of a product at a time: the named mutex, taken under Wine's real object
// namespace. A mutex is held by the thread that took it, so the second run is another thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "helpers/product_lock.h"

namespace kestrin {
namespace {

struct Attempt {
  std::string name;
  std::string answer;
};

DWORD WINAPI TakeInOtherThread(void* parameter) {
  auto* attempt = static_cast<Attempt*>(parameter);
  attempt->answer = TakeProductLock(attempt->name).error;
  return 0;
}

// What TakeProductLock answers in a thread of its own (which ends, letting its mutex go).
std::string TakenElsewhere(const std::string& name) {
  Attempt attempt{name, "not run"};
  const HANDLE thread = CreateThread(nullptr, 0, TakeInOtherThread, &attempt, 0, nullptr);
  EXPECT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return attempt.answer;
}

// This thread holds each product's lock; a second run of a name that differs only in letter case,
// in any script, finds it taken, as the product check takes both for one product. Another
// product's name is free.
TEST(ProductLock, NamesThatDifferOnlyInCaseShareTheLock) {
  const struct {
    const char* held;
    const char* other;
    bool shared;
  } cases[] = {
      {"Caf\xC3\xA9 Prod", "CAF\xC3\x89 PROD", true},                         // é and É
      {"\xC3\x86r\xC3\xB8sk\xC3\xB8" "bing", "\xC3\xA6R\xC3\x98SK\xC3\x98" "BING", true},  // Æ ø / æ Ø
      {"\xD0\x9B\xD0\xBE\xD0\xBA Lock", "\xD0\xBB\xD0\x9E\xD0\x9A LOCK", true},  // Cyrillic Лок / лОК
      {"Plain Lock", "plain lock", true},
      {"Locked Product", "Locked Product 2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    ASSERT_EQ(TakeProductLock(c.held).error, "");
    const std::string answer = TakenElsewhere(c.other);
    if (c.shared)
      EXPECT_NE(answer.find(c.other), std::string::npos) << answer;
    else
      EXPECT_EQ(answer, "");
  }
}

}  // namespace
}  // namespace kestrin
