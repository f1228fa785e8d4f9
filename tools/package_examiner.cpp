/*
 * Opens a setup file through the shared package reader and turns each fault code it returns into
 * an exception whose text names the offsets, counts or entry concerned. The constructor runs the
 * reader's two loading steps in order, then keeps its own copy of the entries and the decoded
 * texts, so an object that exists has a loaded directory. For an encrypted package a password or
 * keyed cipher has to be set before content is read. Content then flows from the reader through a
 * small adapter to the caller's function, and the reader's last place supplies both the totals and
 * the position shown in messages.
 */
#include "tools/package_examiner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "package/extension_record.h"
#include "package/package_extensions.h"
#include "package/translations.h"
#include "package/records.h"
#include "tools/ansi_text.h"

namespace kestrin {

namespace {

std::string Number(int64_t value) { return std::to_string(value); }

// Pads to two digits, so 9 gives "0x09". Text relies on the fixed two-character prefix when it
// cuts it off with substr(2).
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Adapts the caller's function to the reader's sink interface. It holds only a reference, so the
// function must outlive the adapter; ReadEntry keeps both alive for the one call. Take always
// returns true, which leaves the function no return value with which to stop the reading.
class FunctionSink : public ContentSink {
 public:
  explicit FunctionSink(const std::function<void(const uint8_t*, std::size_t)>& sink) : sink_(sink) {}
  bool Take(const uint8_t* data, std::size_t size) override {
    sink_(data, size);
    return true;
  }

 private:
  const std::function<void(const uint8_t*, std::size_t)>& sink_;
};

}  // namespace

PackageExaminer::PackageExaminer(const std::filesystem::path& setupFile) {
  // The file-access layer takes UTF-8 names on every system.
  const std::string name = PathToUtf8(setupFile);
  // The limit counts UTF-16 units rather than the UTF-8 bytes of name: 259 units pass and 260 are
  // refused.
  if (Utf16Length(name) >= 260) throw OpenError("cannot open " + name + ": the path is too long");
  // Bound before Open runs, but as a reference it shows the cases below whatever Open has put into
  // the record.
  const TInstallInfo& info = reader_.Info;
  switch (reader_.Open(name)) {
    case ReadFault::None:
      break;
    case ReadFault::CannotOpen:
      throw OpenError("cannot open " + name);
    case ReadFault::TooShort:
      throw PackageError("the file has " + Number(reader_.FileSize) + " bytes, too few to hold an install package");
    case ReadFault::NoMarker:
      throw PackageError(
          "no install package: the settings record at the end of the file lacks the marker \"Install Files Present\"");
    case ReadFault::ArchiveOffset:
      // The offset is stored unsigned and shown signed, as it is interpreted: 0xFFFFFFFF appears
      // as -1.
      throw PackageError("ArchiveOffset " + Number(int32_t(info.ArchiveOffset)) +
                         " leaves no room for the package in a file of " + Number(reader_.FileSize) + " bytes");
    case ReadFault::LicenseOffset: {
      // Added up in 64 bits, so a large ArchiveOffset cannot overflow the lower bound that the
      // message prints.
      const int64_t start = int32_t(info.ArchiveOffset) + int64_t(sizeof(TArchiveHeader)) + 8;
      throw PackageError("LicenseOffset " + Number(int32_t(info.LicenseOffset)) + " lies outside the package (" +
                         Number(start) + " to " + Number(reader_.PackageEnd - int64_t(sizeof(TInstallInfo))) + ")");
    }
    default:
      throw PackageError("cannot read the settings record: the file ends at " + Number(reader_.FileSize));
  }
  // Runs only after Open has succeeded. A Names fault does not stop the package from opening, so
  // callers must still check the result of EntryNames for each entry.
  switch (reader_.LoadDirectory()) {
    case ReadFault::None:
    case ReadFault::Names:  // each such entry is refused on its own
      break;
    case ReadFault::FileCount: {
      const std::string count = "FileCount " + Number(int32_t(reader_.Tail.FileCount));
      // A solid package keeps its directory compressed, so the room cannot be worked out by
      // dividing by the entry size as is done below.
      if (reader_.Solid()) throw PackageError(count + " is more than the compressed directory can hold");
      // The room is the space between the archive header and the directory tail, divided by the
      // entry size and rounded down. With 1000 bytes free and entries of, say, 300 bytes, the
      // message would report room for 3.
      const int64_t tailPosition = int64_t(int32_t(info.LicenseOffset)) - int64_t(sizeof(TDirectoryTail));
      const int64_t start = int64_t(int32_t(info.ArchiveOffset)) + int64_t(sizeof(TArchiveHeader));
      throw PackageError(count + " runs past the start of the package: there is room for " +
                         Number((tailPosition - start) / int64_t(sizeof(TFileEntry))) + " entries");
    }
    case ReadFault::Directory:
      throw PackageError("the compressed directory or the solid settings are damaged");
    case ReadFault::Memory:
      throw PackageError("not enough memory for the directory");
    default:
      throw PackageError("cannot read the archive header or the directory: the file ends at " +
                         Number(reader_.FileSize));
  }
  // Copied in the same order, so one index means the same entry in entries_ and in
  // reader_.Entries.
  entries_.assign(reader_.Entries.begin(), reader_.Entries.end());
  if (!DecodeInstallTexts(info, AnsiToUtf8, texts_))
    throw PackageError("the settings record's text is not valid UTF-8, though the package is marked as UTF-8, or its "
                       "extension record is damaged");
}

// The text fills the gap between LicenseOffset and the settings record. With a package end of
// 100000, a record of 5236 bytes and a LicenseOffset of 90000, it is 4764 bytes long.
std::string PackageExaminer::ReadLicenseText() {
  const int64_t start = int32_t(reader_.Info.LicenseOffset);
  const int64_t length = reader_.PackageEnd - int64_t(sizeof(TInstallInfo)) - start;
  // The read below takes a 32-bit count, so a longer text is refused before anything is allocated
  // or the length is narrowed.
  if (length > INT32_MAX) throw PackageError("the licence text is " + Number(length) + " bytes long, beyond 2 GiB");
  std::string text(std::size_t(length), '\0');
  int32_t count = int32_t(length);
  // An empty text skips the read and returns "". Anything short of the full length throws, so a
  // partly filled string is never returned.
  if (length > 0 && ReadBlockAt(reader_.File, text.data(), count, start) != int32_t(length))
    throw PackageError("cannot read the licence text (" + Number(length) + " bytes at offset " + Number(start) +
                       "): the file ends at " + Number(reader_.FileSize));
  return text;
}

std::string PackageExaminer::ReadTranslations() {
  std::string_view extension;
  ReadExtensionRecord(reader_.Info, extension);  // checked when the package was opened
  const std::string_view value = ExtensionValue(extension, kTranslationsKey);
  if (value.empty()) return "";
  TranslationBlock block;
  if (!ReadTranslationBlock(reader_.File, reader_.Info, reader_.PackageEnd, value, block))
    throw PackageError("the translations named by \"" + std::string(value) +
                       "\" are damaged: not \"<offset> <length>\" inside the package, or not a well-made block");
  // The bytes are copied before the block is released; the order matters because the string must
  // not refer to freed memory.
  std::string bytes(block.data, block.size);
  std::free(const_cast<char*>(block.data));
  return bytes;
}

PackageCheck PackageExaminer::CheckWhole() { return CheckWholePackage(reader_.File, reader_.Info, reader_.PackageEnd); }

void PackageExaminer::UsePassword(std::string_view password) {
  // An unencrypted package ignores the password altogether, even one of unusable length.
  if (!Encrypted()) return;
  auto context = std::make_unique<CipherContext>();
  if (!KeyCipherContext(*context, password)) throw WrongPasswordError("the password must be 1 to 56 bytes long");
  UseKeyedCipher(*context);
}

void PackageExaminer::UseKeyedCipher(const CipherContext& keyed) {
  if (!Encrypted()) return;
  // Only a header that carries a check can expose a wrong password here. Without one, any keyed
  // context is accepted.
  if (HasPasswordCheck(reader_.Header) && !PasswordCheckMatches(reader_.Header, keyed))
    throw WrongPasswordError("wrong password");
  // The reader keeps its own copy for as long as its decoding threads may use it.
  reader_.UseCipher(std::make_unique<CipherContext>(keyed));
}

// Tries a proper decoding first and falls back to escaping. Bytes from 0x20 to 0x7F stay as they
// are, the others become "\x" and two digits: a line feed gives "\x0A". The casts to uint8_t
// matter where char is signed, as bytes from 0x80 up would otherwise be negative.
std::string PackageExaminer::Text(std::string_view raw) const {
  std::string text;
  if (DecodePackageText(Utf8Text(), raw, AnsiToUtf8, text)) return text;
  // Damaged text is shown byte for byte, never passed on as a name.
  for (char c : raw)
    text += uint8_t(c) < 0x80 && uint8_t(c) >= 0x20 ? std::string(1, c) : "\\x" + Hex(uint8_t(c)).substr(2);
  return text;
}

// The index is not checked here and must be below Entries().size(). When the folder fails to
// decode, the file name is not attempted, so neither output should be used after false.
bool PackageExaminer::EntryNames(std::size_t index, std::string& subFolder, std::string& fileName) const {
  const TFileEntry& entry = reader_.Entries[index];
  return DecodePackageText(Utf8Text(), ReadShortString(entry.SubFolder), AnsiToUtf8, subFolder) &&
         DecodePackageText(Utf8Text(), ReadShortString(entry.FileName), AnsiToUtf8, fileName);
}

// Drops one leading backslash and makes sure one separates folder and name: "\docs" and "a.txt"
// give "docs\a.txt". A folder that is empty or just "\" leaves the bare file name.
std::string PackageExaminer::EntryLabel(std::size_t index) const {
  const TFileEntry& entry = reader_.Entries[index];
  std::string folder = Text(ReadShortString(entry.SubFolder));
  if (!folder.empty() && folder.front() == '\\') folder.erase(0, 1);
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder + Text(ReadShortString(entry.FileName));
}

// The sink may already have received part of the content when this throws, so a caller has to
// discard what it wrote for that entry.
ChainResult PackageExaminer::ReadEntry(std::size_t index, const std::function<void(const uint8_t*, std::size_t)>& sink) {
  // at() throws std::out_of_range for a bad index before the reader is asked for anything.
  const TFileEntry& entry = entries_.at(index);
  FunctionSink adapter(sink);
  const ReadFault fault = reader_.ReadEntry(index, adapter);
  const ReadPlace& place = reader_.Place();
  const ChainResult result{place.Bytes, place.StoredBytes, place.Crc, place.Block};
  // A Content fault still returns the totals, leaving the comparison with the entry to the caller.
  if (fault == ReadFault::None || fault == ReadFault::Content) return result;

  const std::string label = "entry " + Number(int64_t(index) + 1) + " \"" + EntryLabel(index) + "\"";
  // Builds the position piece by piece, for instance: entry 3 "docs\a.txt", group 2, block 5 at
  // offset 8192. Entry and group are counted from zero inside and so get 1 added. A Stream fault
  // concerns the group's whole stream, so it names no block.
  std::string where = label;
  if (reader_.Solid()) where += ", group " + Number(int64_t(place.Group) + 1);
  if (fault != ReadFault::Stream) where += ", block " + Number(place.Block) + " at offset " + Number(place.Position);
  const TBlockHeader& block = place.Header;
  switch (fault) {
    case ReadFault::NoPassword:
      throw WrongPasswordError("the package is encrypted and no password was given");
    case ReadFault::DataOffset:
      throw PackageError(label + ": DataOffset " + std::to_string(entry.DataOffset) + " lies past the end of the file");
    case ReadFault::ChainEnd:
      throw PackageError(where + ": the chain runs into the end of the file without a last block");
    case ReadFault::Tag:
      throw PackageError(where + ": tag " + Hex(block.Tag) + " is not the block tag " + Hex(kBlockTag));
    case ReadFault::BitCount:
      // The same fault covers two cases: in a solid package the pair of Compressed and BitCount
      // does not fit a group's chain, otherwise BitCount is over the limit of 65536 bytes times 8
      // bits.
      if (reader_.Solid())
        throw PackageError(where + ": a block of Compressed " + Number(block.Compressed) + " and BitCount " +
                           Number(block.BitCount) + " does not belong in a group's chain");
      throw PackageError(where + ": BitCount " + Number(block.BitCount) + " exceeds 524288 (a block holds 65536 bytes)");
    case ReadFault::NotCompressed:
      throw PackageError(where + ": a compressed block in a package not marked compressed");
    case ReadFault::Overlong:
      throw PackageError(where + ": decodes to more than 65536 bytes");
    case ReadFault::Stream:
      throw PackageError(where + ": the group's compressed stream is damaged or cut short");
    case ReadFault::Memory:
      throw PackageError(where + ": not enough memory to decode it");
    case ReadFault::Directory:
      throw PackageError(label + ": lies beyond the package's groups");
    default:
      throw PackageError("cannot read " + where + ": the file ends at " + Number(reader_.FileSize));
  }
}

}  // namespace kestrin
