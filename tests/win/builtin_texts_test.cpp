// The English texts the Windows program carries compressed unpack to messages.h's table, byte for
// byte, before any code of the program asks for one.
#include <gtest/gtest.h>

#include <cstring>

#include "package/builtin_texts.h"
#include "package/messages.h"
#include "package/ui_texts.h"

namespace kestrin {
namespace {

TEST(BuiltinTexts, UnpackToTheTable) {
  ASSERT_EQ(std::memcmp(EnglishTexts(), kEnglishTexts, sizeof kEnglishTexts), 0);
  EXPECT_STREQ(UiText(button_next), "&Next  >");
}

}  // namespace
}  // namespace kestrin
