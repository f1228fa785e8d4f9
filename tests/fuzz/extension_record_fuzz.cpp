// Extension record fuzz target. Input: the bytes of a settings record from the extension record's
// marker on (TInstallInfo 4468..5235), the rest of the record zero. A record the reader takes has
// its text inside bytes 4480..5235, UTF-8 without a NUL; looking a key up gives the value of its
// first entry; and every value is read strictly: a number, or the translations' place, that is
// accepted formats back to exactly the text it was read from, inside its bounds. A text made only
// of entries the writer would write is what the writer makes of them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "package/extension_record.h"
#include "package/package_text.h"
#include "package/translations.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using kestrin::fuzz::Require;

bool IsKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

void CheckValue(std::string_view value) {
  uint32_t number = 0;
  if (kestrin::ParseExtensionNumber(value, UINT32_MAX, number))
    Require(std::to_string(number) == value, "a number reads back as other text: " + std::string(value));
  uint32_t offset = 0, length = 0;
  if (kestrin::ParseTranslationsValue(value, offset, length)) {
    Require(std::to_string(offset) + " " + std::to_string(length) == value,
            "the translations' place reads back as other text: " + std::string(value));
    Require(offset < 0x80000000u && length >= 8 && length <= kestrin::kMaxTranslationBlockBytes,
            "the translations' place is out of bounds: " + std::string(value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kestrin::TInstallInfo info{};
  uint8_t* record = reinterpret_cast<uint8_t*>(&info) + kestrin::kExtensionRecordOffset;
  std::memcpy(record, data, std::min(size, sizeof info - kestrin::kExtensionRecordOffset));
  std::string_view text;
  if (!kestrin::ReadExtensionRecord(info, text) || text.empty()) return 0;
  const char* const all = reinterpret_cast<const char*>(&info);
  Require(text.data() >= all + kestrin::kExtensionRecordOffset + 12 && text.data() + text.size() <= all + sizeof info,
          "the text lies outside the record's bytes");
  Require(kestrin::IsPackageText(true, text), "the text taken is not UTF-8 without a NUL");

  kestrin::ExtensionValues entries;
  bool writable = text.back() == '\n';
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t equals = entry.find('=');
    CheckValue(entry.substr(equals == std::string_view::npos ? 0 : equals + 1));
    if (equals == std::string_view::npos || !IsKey(entry.substr(0, equals))) {
      writable = false;
      continue;
    }
    const std::string key(entry.substr(0, equals)), value(entry.substr(equals + 1));
    const bool first = std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    // A key's value is that of its first entry.
    if (first) Require(kestrin::ExtensionValue(text, key) == value || value.empty(), "a key gives another entry's value: " + key);
    writable = writable && first && !value.empty() &&
               std::none_of(value.begin(), value.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
    entries.emplace_back(key, value);
  }
  if (writable) {
    std::string reason;
    Require(kestrin::FormatExtensionText(entries, reason) == text, "the writer makes other text of the same entries: " + reason);
  }
  return 0;
}
