// The translations an install package carries: the texts of the setup program (package/messages.h)
// in the languages the project chose, and the product's licence in any of them. kestrin-pack
// writes them as one block after the files' contents, in front of the directory, where no reader
// of the files looks; the extension record (extension_record.h) says where it lies, and the
// whole-package CRC covers it. The texts are not encrypted, in an encrypted package neither: like
// the licence, they are no secret, and the setup program shows them before a password is typed.
//
// Extension record keys:
//   translations=<offset> <length>   the block: its offset counted from the start of the setup
//                                    file, and its stored length in bytes; each a decimal number without
//                                    sign or leading zeros, one space between them. The block lies
//                                    after the archive header and before the settings record, and
//                                    is at most kMaxTranslationBlockBytes long.
//   ask_language=yes                 the setup program asks which language to use
//
// The block is stored in one of two forms, told apart by its first four bytes (numbers
// little-endian):
//   "KLNZ"  LZMA-compressed, as kestrin-pack writes it unless told to compress nothing:
//             0   4 bytes   "KLNZ"
//             4   u32       the length of the block it decodes to, 8 to kMaxTranslationBlockBytes
//             8   u32       the CRC-32 (crc32.h) of the decoded block
//             12  ...       a raw LZMA stream (lzma_decoder.h: properties kLzmaProperties, no end
//                           marker) of exactly that many bytes, up to the stored block's end
//           The decoded bytes are a "KLNG" block; a reader decodes the whole stream, compares the
//           CRC-32 and then checks the block as below. Translations are mostly text in many
//           scripts: the 18 built-in languages take some 82 KB, compressed about 25 KB.
//   "KLNG"  as it stands, the form of earlier packages and of packages whose files are stored:
//   0   4 bytes   "KLNG"
//   4   u32       number of languages, 1 to kMaxLanguages; the first is English
//   8   entries   one per language, 24 bytes each:
//                   u32  section offset, counted from the block's start
//                   u32  section length
//                   u32  licence offset, counted from the block's start
//                   u32  licence length; 0: the package's own licence
//                   u16  Windows language identifiers (LANGID) of the language, up to four, the
//                        unused ones 0; the first one's primary language stands for all of them
//   ...   the sections and licences (UTF-8)
// A section is a list of UTF-8 strings, each ended by a NUL: the language's code ("de", "pt-BR":
// 1 to kMaxLanguageCodeBytes ASCII letters, digits and '-'), its direction ("ltr" or "rtl"), its
// name in its own language (not empty), and then its texts in the order of package/messages.h
// (any number of them: a reader takes the ones it knows, English for the others; kestrin-pack
// leaves out the texts at a section's end that are English's own, all of English's unless the
// project reworded some). A licence is UTF-8 without a NUL. A block that is not so made, in any of
// its languages, is not used at all: the setup program speaks English.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/file_access.h"
#include "package/records.h"

namespace kestrin {

inline constexpr char kTranslationsKey[] = "translations";
inline constexpr char kAskLanguageKey[] = "ask_language";
inline constexpr char kTranslationBlockTag[4] = {'K', 'L', 'N', 'G'};
inline constexpr char kPackedTranslationBlockTag[4] = {'K', 'L', 'N', 'Z'};
inline constexpr std::size_t kPackedTranslationHeaderBytes = 12;
inline constexpr uint32_t kMaxLanguages = 64;
inline constexpr std::size_t kLanguageEntryBytes = 24;
inline constexpr uint32_t kMaxTranslationBlockBytes = 64u << 20;
inline constexpr std::size_t kMaxLanguageCodeBytes = 32;

// True when section is a language's section as described above, every string of it checked:
// what UseLanguage (ui_texts.h) and the language dialog may read without further checks.
bool IsLanguageSection(std::string_view section);

// A block read into memory.
struct TranslationBlock {
  const char* data = nullptr;
  uint32_t size = 0;
  uint32_t count = 0;  // languages

  // True when data and size make a block whose entries all lie inside it, every section a
  // language's section (IsLanguageSection) and every licence UTF-8 without a NUL; sets count.
  bool Check();
  std::string_view Section(uint32_t k) const;
  std::string_view Licence(uint32_t k) const;
  uint16_t WindowsId(uint32_t k, int slot) const;
  // The language of code (compared without regard to letter case); with code empty, the language
  // of the Windows language identifier id, else the first of its primary language. -1 when none
  // is.
  int Find(std::string_view code, uint16_t id) const;
};

// Takes the size bytes at stored, a block in either form: copies a "KLNG" block, or decodes a
// "KLNZ" block's stream once its decoded length is found within bounds (and its CRC-32 compared
// after), and checks the result (Check). True with block.data from std::malloc and the caller's;
// false, with block.data null, when the block is neither, its stream does not decode to exactly
// the length it states, the CRC-32 differs, the result is not well made or memory runs out.
bool UnpackTranslationBlock(const char* stored, uint32_t size, TranslationBlock& block);

// The offset and length the value of the key "translations" gives: exactly "<offset> <length>",
// offset below 2^31, length 8 to kMaxTranslationBlockBytes. False for any other text.
bool ParseTranslationsValue(std::string_view value, uint32_t& offset, uint32_t& length);

// Reads the block the value of "translations" names from a package whose settings record is info
// and which ends at packageEnd, and checks it. False, with block.data null, when the value does
// not parse, the block lies outside the package's data (before the end of the archive header or
// past the start of the settings record), cannot be read or is not taken by
// UnpackTranslationBlock. Otherwise block.data, the decoded block, is from std::malloc and the
// caller's.
bool ReadTranslationBlock(PackageFileHandle& file, const TInstallInfo& info, int64_t packageEnd, std::string_view value,
                          TranslationBlock& block);

}  // namespace kestrin
