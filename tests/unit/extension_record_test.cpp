// The extension record in TInstallInfo's reserved bytes: its layout byte by byte, the text read
// back and looked up, entries the writer refuses, and records the setup program takes as damage
// or as absent.
#include <gtest/gtest.h>

#include <cstring>

#include "package/extension_record.h"
#include "package/package_extensions.h"

namespace kestrin {
namespace {

uint8_t* Bytes(TInstallInfo& info) { return reinterpret_cast<uint8_t*>(&info); }

// The CRC and the UTF-8 marker are set before the record is written, so the checks after it would
// show a record write that spilled into them.
TEST(ExtensionRecord, LayoutAndTextReadBack) {
  TInstallInfo info{};
  WritePackageCrc(info, 0x12345678);
  WriteUtf8TextMarker(info);
  std::string reason;
  // url_old has an empty value and gets no line in the text; the other entries keep the order
  // given here, not a sorted one.
  const std::string text = FormatExtensionText({{"publisher", "Ex\xC3\xA4mple Ltd"}, {"url_old", ""},
                                                {"url", "https://example.com/a=b"}, {"support_url", "https://x.example/"}},
                                               reason);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(text, "publisher=Ex\xC3\xA4mple Ltd\nurl=https://example.com/a=b\nsupport_url=https://x.example/\n");
  ASSERT_TRUE(WriteExtensionRecord(info, text));
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&info);
  // Four marker bytes at 4468, then the layout version 1 in two bytes at 4472, low byte first.
  EXPECT_EQ(std::memcmp(b + 4468, "KEXT\x01\x00", 6), 0);
  EXPECT_EQ(b[4474] | b[4475] << 8, int(text.size()));
  // The text's place is a 32-bit little-endian offset counted from the start of TInstallInfo, not
  // from the marker: 4468 plus 12 header bytes gives 4480.
  EXPECT_EQ(b[4476] | b[4477] << 8 | b[4478] << 16 | b[4479] << 24, 4480);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4480), text.size()), text);
  // The extensions before it keep their bytes.
  EXPECT_EQ(ReadPackageCrc(info), 0x12345678u);
  EXPECT_TRUE(HasUtf8TextMarker(info));

  std::string_view read;
  ASSERT_TRUE(ReadExtensionRecord(info, read));
  EXPECT_EQ(read, text);
  EXPECT_EQ(ExtensionValue(read, "publisher"), "Ex\xC3\xA4mple Ltd");
  EXPECT_EQ(ExtensionValue(read, "url"), "https://example.com/a=b");
  EXPECT_EQ(ExtensionValue(read, "support_url"), "https://x.example/");
  // Keys match only whole: "ur" and "support" begin keys that are present, and "url_old" extends
  // one, yet each gives an empty value.
  for (const char* absent : {"url_old", "ur", "support", "language", ""}) EXPECT_EQ(ExtensionValue(read, absent), "") << absent;
  // An entry that is no "key=value", and a text without its last line feed, hide nothing after them.
  EXPECT_EQ(ExtensionValue("junk\nscope=machine", "scope"), "machine");
}

TEST(ExtensionRecord, NothingToWriteLeavesNoRecord) {
  TInstallInfo info{};
  std::string reason;
  EXPECT_EQ(FormatExtensionText({{"publisher", ""}}, reason), "");
  ASSERT_TRUE(WriteExtensionRecord(info, ""));
  // An empty text must leave even the marker bytes unwritten, so everything from 4468 to the end
  // stays zero.
  EXPECT_TRUE(std::all_of(Bytes(info) + 4468, Bytes(info) + sizeof info, [](uint8_t b) { return b == 0; }));
  // Starts non-empty so that the check below proves an absent record clears the caller's view as
  // well as returning true.
  std::string_view read = "x";
  EXPECT_TRUE(ReadExtensionRecord(info, read));
  EXPECT_TRUE(read.empty());
}

// A refusal shows as an empty text with a reason set; an empty text with an empty reason means
// there was simply nothing to write. The reasons are compared word for word, so rewording one in
// the formatter breaks this table.
TEST(ExtensionRecord, WriterRefusesWhatReadersCouldNotTell) {
  const struct {
    ExtensionValues Values;
    const char* Reason;
  } cases[] = {
      {{{"", "x"}}, "an empty key"},
      {{{"Publisher", "x"}}, "the key \"Publisher\" holds a character other than a-z, 0-9 and _"},
      {{{"a=b", "x"}}, "the key \"a=b\" holds a character other than a-z, 0-9 and _"},
      {{{"publisher", "A\nB"}}, "the value of publisher holds a control character"},
      {{{"publisher", std::string("A\0B", 3)}}, "the value of publisher holds a control character"},
      {{{"publisher", "\xC3"}}, "the value of publisher is not UTF-8"},
      {{{"url", "a"}, {"url", "b"}}, "the key url stands twice"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(FormatExtensionText(c.Values, reason), "");
    EXPECT_EQ(reason, c.Reason);
  }
  TInstallInfo info{};
  // The final line feed counts towards the capacity: this text fills it exactly, and the next one
  // is a single byte too long.
  EXPECT_TRUE(WriteExtensionRecord(info, std::string(kExtensionTextCapacity - 1, 'a') + "\n"));
  EXPECT_FALSE(WriteExtensionRecord(info, std::string(kExtensionTextCapacity, 'a') + "\n"));
}

TEST(ExtensionRecord, DamagedRecordsAndOtherLayouts) {
  TInstallInfo good{};
  ASSERT_TRUE(WriteExtensionRecord(good, "publisher=Example\n"));
  // Returns a copy of the good record with some bytes replaced, at an offset counted from the
  // start of TInstallInfo; good itself stays intact for the next case.
  auto with = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
    TInstallInfo info = good;
    std::copy(bytes.begin(), bytes.end(), Bytes(info) + at);
    return info;
  };
  // Read true without text means the record counts as absent, as with an unknown version; Read
  // false means damage. The numbers sit right at the limits of the 5236-byte structure: 0x117F is
  // 4479, one before the text's place, and a length of 0x02F5 is 757, which from 4480 ends at
  // 5237, one byte too far. Offset 4480 + 10 is the first byte after "publisher=".
  const struct {
    const char* Case;
    TInstallInfo Info;
    bool Read;       // ReadExtensionRecord's answer
    bool HasText;
  } cases[] = {
      {"as written", good, true, true},
      {"another layout version", with(4472, {2}), true, false},
      {"no marker", with(4468, {'K', 'E', 'X', 'S'}), true, false},
      {"text before its place", with(4476, {0x7F, 0x11}), false, false},
      {"text after the record", with(4476, {0x75, 0x14}), false, false},
      {"text running past the end", with(4474, {0xF5, 0x02}), false, false},
      {"text of 65535 bytes", with(4474, {0xFF, 0xFF}), false, false},
      {"text not UTF-8", with(4480 + 10, {0xFF}), false, false},
      {"text holding a NUL", with(4480 + 10, {0}), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    std::string_view text;
    EXPECT_EQ(ReadExtensionRecord(c.Info, text), c.Read);
    EXPECT_EQ(!text.empty(), c.HasText);
  }
  // Text may end at the record's last byte.
  TInstallInfo last = with(4474, {1, 0, 0x73, 0x14, 0, 0});
  // The header above gives length 1 and offset 0x1473, which is 5235, the structure's last byte.
  // The text need not start at 4480, as long as it lies between there and the end.
  Bytes(last)[sizeof last - 1] = 'x';
  std::string_view text;
  EXPECT_TRUE(ReadExtensionRecord(last, text));
  EXPECT_EQ(text, "x");
}

}  // namespace
}  // namespace kestrin
