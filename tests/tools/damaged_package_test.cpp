// Damaged and hostile packages, made by corrupting what the writer wrote: kestrin-extract names
// what is wrong, exits with status 2 and never writes outside its output folder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

#include "tests/support/bit_writer.h"
#include "tests/tools/tool_test_support.h"
#include "tools/package_examiner.h"

namespace kestrin::test {
namespace {

// Where the records of the package under test lie.
struct Places {
  // Byte offsets from the start of the file, as Locate works them out. Tail directly follows the
  // directory's entries, and DataOffset values in the entries count from Archive, not from the
  // file's start.
  std::size_t Info, Archive, Tail, Directory;
  // In directory order: [0] belongs to first.txt, [1] to sub\second.bin.
  std::vector<std::size_t> FirstBlock;  // per entry
};

// Gives a view into the vector, so a write through it changes the package in place. The pointer is
// good only until the vector is resized, and the caller must pass an offset with a whole Record
// behind it.
template <typename Record>
Record* RecordAt(std::vector<uint8_t>& bytes, std::size_t offset) {
  return reinterpret_cast<Record*>(bytes.data() + offset);
}

struct DamageCase {
  const char* Name;
  // Gets a fresh copy of the sound package, which it may also shorten, and the offsets that hold
  // for that copy.
  std::function<void(std::vector<uint8_t>&, const Places&)> Damage;
  const char* Message;  // part of what kestrin-extract must say
};

// A compressed block whose stream holds more than 65,536 bytes: the extra byte comes from a last
// literal, or from a back-reference running past the cap.
std::vector<uint8_t> OverlongBlock(bool endWithLiteral, uint32_t& bitCount) {
  BitWriter stream;
  // The literal has to come first: a reference at distance 1 repeats the byte before it, so there
  // must be one.
  stream.Literal('x');
  for (int k = 0; k < 992; ++k) stream.Reference(1, 66);
  stream.Reference(1, 63);  // 1 + 992 * 66 + 63 = 65,536 bytes
  if (endWithLiteral)
    stream.Literal('y');
  else
    stream.Reference(1, 3);
  // Both endings cross the cap, the literal by one byte (65,537) and the reference by three
  // (65,539). The count is that of the stream's bits, not of the padded data.
  bitCount = stream.BitCount();
  return stream.Padded();
}

// Overwrites the block at this offset and whatever follows it without growing the file, so header
// and stream must fit in the bytes left there.
void PutOverlongBlock(std::vector<uint8_t>& bytes, std::size_t at, bool endWithLiteral) {
  uint32_t bits;
  std::vector<uint8_t> data = OverlongBlock(endWithLiteral, bits);
  *reinterpret_cast<TBlockHeader*>(bytes.data() + at) = TBlockHeader{0x43, 1, {0, 0}, bits, 0, {0, 0, 0}};
  std::memcpy(bytes.data() + at + sizeof(TBlockHeader), data.data(), data.size());
}

// Two tests run through this table, and its messages are tied to what BuildSound(true) makes:
// 196608 is the 3 * 65,536 bytes of first.txt, and entry 2 is sub\second.bin. The figures in the
// messages are the planted values in decimal: 0x7FFFFFFF is 2147483647, 1 << 40 is 1099511627776,
// and 0x80000000 read as a signed number is -2147483648. BitCount 524289 is one bit more than a
// full block of 65,536 * 8 = 524,288.
const DamageCase kCases[] = {
    {"truncated download", [](auto& b, auto&) { b.resize(b.size() / 2); }, "no install package"},
    {"shorter than a settings record", [](auto& b, auto&) { b.resize(1000); }, "too few to hold an install package"},
    {"FileCount past the package",
     [](auto& b, auto& p) { RecordAt<TDirectoryTail>(b, p.Tail)->FileCount = 0x7FFFFFFF; }, "FileCount 2147483647"},
    {"LicenseOffset past the file",
     [](auto& b, auto& p) { RecordAt<TInstallInfo>(b, p.Info)->LicenseOffset = uint32_t(b.size() + 100); }, "LicenseOffset"},
    {"ArchiveOffset past the file",
     [](auto& b, auto& p) { RecordAt<TInstallInfo>(b, p.Info)->ArchiveOffset = uint32_t(b.size()); }, "ArchiveOffset"},
    {"negative ArchiveOffset",
     [](auto& b, auto& p) { RecordAt<TInstallInfo>(b, p.Info)->ArchiveOffset = 0x80000000u; }, "ArchiveOffset -2147483648"},
    {"DataOffset past the file",
     [](auto& b, auto& p) { RecordAt<TFileEntry>(b, p.Directory + sizeof(TFileEntry))->DataOffset = uint64_t(1) << 40; },
     "entry 2 \"sub\\second.bin\": DataOffset 1099511627776"},
    {"oversized BitCount",
     [](auto& b, auto& p) { RecordAt<TBlockHeader>(b, p.FirstBlock[0])->BitCount = 524289; },
     "BitCount 524289 exceeds 524288"},
    {"wrong tag", [](auto& b, auto& p) { RecordAt<TBlockHeader>(b, p.FirstBlock[1])->Tag = 0; },
     "tag 0x00 is not the block tag 0x43"},
    {"block data past the end of the file",
     [](auto& b, auto& p) {
       // A block header in the settings record's reserved bytes, with 65,536 data bytes to follow.
       std::size_t at = p.Info + 4460;
       *RecordAt<TBlockHeader>(b, at) = TBlockHeader{0x43, 0, {0, 0}, 524288, 1, {0, 0, 0}};
       // DataOffset counts from the archive, hence the subtraction. The planted header passes for
       // a full stored block, its bit count being just the allowed maximum; only the settings
       // record's remaining bytes follow it, so the data would run past the end of the file.
       RecordAt<TFileEntry>(b, p.Directory + sizeof(TFileEntry))->DataOffset = at - p.Archive;
     },
     "entry 2 \"sub\\second.bin\", block 1"},
    {"compressed block in an uncompressed package",
     [](auto& b, auto& p) { RecordAt<TArchiveHeader>(b, p.Archive)->Compressed = 0; },
     "compressed block in a package not marked compressed"},
    {"block decoding past 65,536 bytes with a literal",
     [](auto& b, auto& p) { PutOverlongBlock(b, p.FirstBlock[0], true); }, "decodes to more than 65536 bytes"},
    {"block decoding past 65,536 bytes with a back-reference",
     [](auto& b, auto& p) { PutOverlongBlock(b, p.FirstBlock[0], false); }, "decodes to more than 65536 bytes"},
    {"chain ending early",
     [](auto& b, auto& p) { RecordAt<TBlockHeader>(b, p.FirstBlock[0])->LastBlock = 1; },
     "entry 1 \"first.txt\": gives 65536 bytes, the directory says 196608"},
    {"settings text not UTF-8 in a package marked UTF-8",
     [](auto& b, auto& p) { RecordAt<TInstallInfo>(b, p.Info)->ProgramName.Text[2] = '\xC0'; },
     "the settings record's text is not valid UTF-8"},
};

class DamagedPackage : public ScratchTest {
 protected:
  // Two files: three compressed blocks of text, then one stored block of noise.
  fs::path BuildSound(bool compress) {
    // Sizes are whole multiples of 65,536, so each block is full and the cases can count on their
    // number.
    WriteBytes(root_ / "source" / "first.txt", SampleData(3 * 65536, 1));
    WriteBytes(root_ / "source" / "sub" / "second.bin", RandomBytes(65536, 2));
    PackageOptions options;
    options.Compress = compress;
    // Classic gives each file a chain of blocks of its own, which FirstBlock and the cases rely
    // on. The solid test below leaves Method at its default instead.
    options.Method = PackageMethod::Classic;
    return BuildPackage(root_ / "sound.exe", root_ / "source", options);
  }

  // Reads the offsets through the examiner, so it needs the file while it is still sound; a
  // damaged one might be refused on opening.
  static Places Locate(const fs::path& setup) {
    PackageExaminer reader(setup);
    Places places;
    // The layout is worked out from the end: the settings record closes the file, the tail ends
    // where the licence text starts, and the entries end where the tail starts. With two entries
    // the directory begins two TFileEntry sizes before the tail, and entry 2 lies one such size
    // further on.
    places.Info = std::size_t(reader.FileSize()) - sizeof(TInstallInfo);
    places.Archive = reader.Info().ArchiveOffset;
    places.Tail = reader.Info().LicenseOffset - sizeof(TDirectoryTail);
    places.Directory = places.Tail - reader.Entries().size() * sizeof(TFileEntry);
    for (const TFileEntry& entry : reader.Entries()) places.FirstBlock.push_back(places.Archive + entry.DataOffset);
    return places;
  }
};

TEST_F(DamagedPackage, IsRefusedWithAMessageNamingWhatIsWrong) {
  fs::path sound = BuildSound(true);
  // Unless the untouched package passes, a refusal further down would prove nothing about the
  // damage.
  ASSERT_EQ(RunCommand(Quote(kExtractTool) + " -t " + Quote(sound)).Status, 0);
  const Places places = Locate(sound);
  const std::vector<uint8_t> soundBytes = ReadBytes(sound);
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from the sound bytes again, so damage does not pile up and the offsets in
    // places still hold.
    std::vector<uint8_t> bytes = soundBytes;
    c.Damage(bytes, places);
    fs::path damaged = root_ / "damaged.exe";
    WriteBytes(damaged, bytes);
    RunResult test = RunCommand(Quote(kExtractTool) + " -t " + Quote(damaged));
    EXPECT_EQ(test.Status, 2) << test.Output;
    EXPECT_NE(test.Output.find(c.Message), std::string::npos) << test.Output;
    RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " " + Quote(damaged));
    EXPECT_EQ(extract.Status, 2) << extract.Output;
    // A run may have written first.txt before it met the damage in entry 2, so the folder is
    // cleared for the next case.
    fs::remove_all(root_ / "out");
  }
}

// Open descriptors of this process.
std::size_t OpenDescriptors() {
  // Listing the folder takes a descriptor too. It is counted in every call alike, so two results
  // can be compared, but a single one is not the exact number.
  return std::size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Refusing a package gives its file back, whichever check refuses it: used as a library, the reader
// must not run a long-lived process out of descriptors.
TEST_F(DamagedPackage, RefusedPackagesLeaveNoFileOpen) {
  const fs::path sound = BuildSound(true);
  const Places places = Locate(sound);
  const std::vector<uint8_t> soundBytes = ReadBytes(sound);
  std::vector<fs::path> damaged;
  for (const DamageCase& c : kCases) {
    std::vector<uint8_t> bytes = soundBytes;
    c.Damage(bytes, places);
    damaged.push_back(root_ / ("damaged-" + std::to_string(damaged.size()) + ".exe"));
    WriteBytes(damaged.back(), bytes);
  }
  // A file far shorter than any record, for the earliest checks on opening.
  damaged.push_back(root_ / "one-byte.exe");
  WriteBytes(damaged.back(), {'M'});

  const std::size_t before = OpenDescriptors();
  int refusedOnOpening = 0, refusedOnReading = 0;
  // The table's 15 cases and the one-byte file make 16, so 100 rounds open each file at least six
  // times, and even one refusal path that keeps its descriptor shows in the count.
  for (int k = 0; k < 100; ++k) {
    bool opened = false;
    try {
      PackageExaminer reader(damaged[std::size_t(k) % damaged.size()]);
      // Reached only if the constructor did not throw, which tells the two kinds of refusal apart
      // in the handler. The reader lives inside the try block, so it is gone before the handler
      // runs.
      opened = true;
      for (std::size_t i = 0; i < reader.Entries().size(); ++i) reader.ReadEntry(i, [](const uint8_t*, std::size_t) {});
    } catch (const PackageError&) {
      ++(opened ? refusedOnReading : refusedOnOpening);
    }
  }
  // Both counts must be above zero, or the descriptor check would have covered just one of the two
  // ways to fail.
  EXPECT_GT(refusedOnOpening, 0);
  EXPECT_GT(refusedOnReading, 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DamagedPackage, TestCatchesAFlippedByteThroughTheCrc) {
  fs::path sound = BuildSound(false);  // stored blocks: a flipped byte keeps the size
  std::vector<uint8_t> bytes = ReadBytes(sound);
  // Skips the header and 1,000 bytes of data, so the flipped bit lies in second.bin's content and
  // the block structure stays intact.
  bytes[Locate(sound).FirstBlock[1] + sizeof(TBlockHeader) + 1000] ^= 0x10;
  fs::path damaged = root_ / "damaged.exe";
  WriteBytes(damaged, bytes);

  RunResult test = RunCommand(Quote(kExtractTool) + " -t " + Quote(damaged));
  EXPECT_EQ(test.Status, 2) << test.Output;
  EXPECT_NE(test.Output.find("entry 2 \"sub\\second.bin\": CRC-32"), std::string::npos) << test.Output;
  EXPECT_NE(test.Output.find("1 of 2 files OK"), std::string::npos) << test.Output;

  // Extraction keeps the sound file and leaves nothing of the damaged one.
  RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " " + Quote(damaged));
  EXPECT_EQ(extract.Status, 2) << extract.Output;
  EXPECT_EQ(Tree(root_ / "out"), (std::map<std::string, std::vector<uint8_t>>{{"first.txt", SampleData(3 * 65536, 1)}}));
}

// A solid package of three groups (64 KiB each): damage in the second group's stream, or a stream
// cut short, fails the files that lie in that group, naming the entry and the group, and
// extraction leaves nothing of them behind; files before the damage still come out.
TEST_F(DamagedPackage, SolidGroupDamageNamesTheEntryAndTheGroup) {
  // Noise of exactly one group's size fills the first group, so b.txt begins on a group boundary
  // and its 131,072 bytes take up the other two.
  WriteBytes(root_ / "source" / "a.bin", RandomBytes(65536, 1));       // group 1
  WriteBytes(root_ / "source" / "b.txt", SampleData(2 * 65536, 2));   // groups 2 and 3
  PackageOptions options;
  options.GroupBytes = 65536;
  const fs::path sound = BuildPackage(root_ / "sound.exe", root_ / "source", options);
  const std::vector<uint8_t> soundBytes = ReadBytes(sound);
  // Declared outside the block because the cases below capture it by reference; the block itself
  // ends the reader's life before any damaged file is written.
  std::size_t secondGroup = 0;
  {
    PackageExaminer reader(sound);
    ASSERT_TRUE(reader.Solid());
    secondGroup = reader.Info().ArchiveOffset + reader.Entries()[1].DataOffset;  // b.txt starts the second group
  }
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"a byte of the stream", [&](std::vector<uint8_t>& b) { b[secondGroup + sizeof(TBlockHeader) + 40] ^= 0x55; },
       "entry 2 \"b.txt\", group 2: the group's compressed stream is damaged or cut short"},
      {"a stream cut short",
       [&](std::vector<uint8_t>& b) {
         auto* block = reinterpret_cast<TBlockHeader*>(b.data() + secondGroup);
         // The shortened block has to be the last of its group's chain, so that what follows it
         // belongs to the next group. A failure here leaves only the lambda, not the test.
         ASSERT_EQ(block->LastBlock, 1);
         block->BitCount -= 8 * 16;  // its padded data is 16 bytes shorter: the next chain is misread
       },
       "entry 2 \"b.txt\", group 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = soundBytes;
    c.damage(bytes);
    const fs::path damaged = root_ / "damaged.exe";
    WriteBytes(damaged, bytes);
    RunResult test = RunCommand(Quote(kExtractTool) + " -t " + Quote(damaged));
    EXPECT_EQ(test.Status, 2) << test.Output;
    EXPECT_NE(test.Output.find(c.message), std::string::npos) << test.Output;
    EXPECT_NE(test.Output.find("1 of 2 files OK"), std::string::npos) << test.Output;
    // Cleared before extracting: a.bin left over from the previous case would otherwise satisfy
    // the Tree check.
    fs::remove_all(root_ / "out");
    RunResult extract = RunCommand(Quote(kExtractTool) + " -e -d " + Quote(root_ / "out") + " " + Quote(damaged));
    EXPECT_EQ(extract.Status, 2) << extract.Output;
    EXPECT_EQ(Tree(root_ / "out"), (std::map<std::string, std::vector<uint8_t>>{{"a.bin", RandomBytes(65536, 1)}}));
  }
}

TEST_F(DamagedPackage, UnsafeNamesAreListedAndSkippedNeverWrittenOutside) {
  // All entries share one small content file, since only their names matter.
  const fs::path content = root_ / "content.txt";
  WriteText(content, "payload");
  struct Named {
    const char* SubFolder;
    const char* Name;
  };
  // The first rows climb out with "..", name a drive, a server or an absolute path, hold an empty
  // folder name, end in the dots and blanks Windows drops, or use its reserved NUL. Literals are
  // split after an escape such as \x8F because a following letter from a to f would be read as
  // another hex digit.
  const Named unsafe[] = {
      {"", "..\\escape1.txt"},         {"\\..\\..", "escape2.txt"},  {"..", "escape3.txt"},
      {"\\C:\\Windows", "escape4.txt"}, {"", "C:escape5.txt"},        {"", "/tmp/escape6.txt"},
      {"\\a\\\\b", "escape7.txt"},      {"\\\\server\\share", "escape8.txt"}, {"\\dots. ", "escape9.txt"},
      {"", "NUL.txt"},                 {"\\sub", ".."},
      // Decoded names: look-alikes of separators and dots, malformed and overlong UTF-8, C1 controls.
      {"\\\xEF\xBC\x8E\xEF\xBC\x8E", "escape10.txt"},         // U+FF0E U+FF0E
      {"", "..\xEF\xBC\x8F" "escape11.txt"},                // ..U+FF0F
      {"\\..\xEF\xBC\xBC..", "escape12.txt"},              // ..U+FF3C..
      {"\\\xE2\x80\xA5", "escape13.txt"},                   // U+2025, the two-dot leader
      {"\\\xC0\xAE\xC0\xAE", "escape14.txt"},               // ".." in overlong UTF-8
      {"", "bad\xC3(.txt"},                                // a broken sequence
      {"", "a\xC2\x85" "b.txt"},                            // U+0085, a C1 control
      {"", "c\xE2\x88\x95" "d.txt"},                        // U+2215, the division slash
  };
  // Near misses that must still pass: dots inside a name, and U+FF0E in front of ordinary letters,
  // though two of them alone are refused above.
  const Named safe[] = {{"", "a..b.txt"}, {"\\sub.dir\\x", "fine.txt"}, {"\\\xE6\x9D\xB1", "\xEF\xBC\x8E" "x.txt"}};
  std::vector<PackageSource> sources;
  for (const Named& n : unsafe) sources.push_back({n.Name, n.SubFolder, content});
  for (const Named& n : safe) sources.push_back({n.Name, n.SubFolder, content});
  fs::path setup = root_ / "hostile.exe";
  // The names go straight into the source list, as a folder on disk could not hold an entry called
  // "..".
  WritePackage(setup, kStub, TestSettings(), sources, PackageOptions{});

  RunResult list = RunCommand(Quote(kExtractTool) + " -l " + Quote(setup));
  EXPECT_EQ(list.Status, 2) << list.Output;
  std::size_t marked = 0;
  // Stepping one past each match keeps the search from finding the same mark again.
  for (std::size_t at = 0; (at = list.Output.find("[unsafe:", at)) != std::string::npos; ++at) ++marked;
  EXPECT_EQ(marked, std::size(unsafe)) << list.Output;

  // Two folders deep, so that names climbing one or two levels still land under "deep", where the
  // Tree check sees them. The cd makes a name taken relative to the working folder end up in
  // root_, which is searched last.
  fs::path out = root_ / "deep" / "er" / "out";
  RunResult extract = RunCommand("cd " + Quote(root_) + " && " + Quote(kExtractTool) + " -e -d " + Quote(out) + " " + Quote(setup));
  EXPECT_EQ(extract.Status, 2) << extract.Output;
  std::size_t skipped = 0;
  for (std::size_t at = 0; (at = extract.Output.find("skipped unsafe", at)) != std::string::npos; ++at) ++skipped;
  EXPECT_EQ(skipped, std::size(unsafe)) << extract.Output;
  const std::vector<uint8_t> payload = {'p', 'a', 'y', 'l', 'o', 'a', 'd'};
  EXPECT_EQ(Tree(root_ / "deep"), (std::map<std::string, std::vector<uint8_t>>{
                                      {"er/out/a..b.txt", payload}, {"er/out/sub.dir/x/fine.txt", payload},
                                      {"er/out/\xE6\x9D\xB1/\xEF\xBC\x8E" "x.txt", payload}}));
  for (const fs::path& folder : {root_, root_.parent_path(), fs::path("/tmp")})
    for (int k = 1; k <= 14; ++k) EXPECT_FALSE(fs::exists(folder / ("escape" + std::to_string(k) + ".txt"))) << folder;
}

}  // namespace
}  // namespace kestrin::test
