/*
 * Builds an install package from a stub, settings and a list of source files, and puts it in place
 * under its final name once it is complete. WritePackage first checks every setting, name and
 * size, then writes stub, archive header, contents, translations, directory, tail, licence text
 * and finally the settings record that holds the offsets learned on the way. Contents go either
 * through the classic path, where each file has its own chain of blocks, or through the solid
 * path, where files are joined into groups that are each one LZMA stream. Both code a batch on
 * several threads but read and write on the calling thread, so the output order does not depend on
 * timing. The entries vector is shared throughout: sizes and names go in first, offsets, checksums
 * and stored sizes while the contents are written, so the directory has to follow them.
 */
#include "tools/package_writer.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <random>
#include <thread>


#include "package/cipher.h"
#include "package/decoder.h"
#include "package/lzma_decoder.h"
#include "package/records.h"
#include "tools/ansi_text.h"
#include "tools/encoder/lzma_encoder.h"
#include "package/crc32.h"
#include "package/package_extensions.h"
#include "package/translations.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMaxBitCount = 524288;          // 65,536 bytes of block data
constexpr uint64_t kMaxPackageOffset = 0x7FFFFFFF;  // offsets are read as signed 32-bit values
// Content coded per thread between two rounds of writing, and a cap on blocks for batches of tiny
// files.
constexpr uint64_t kBatchBytesPerThread = 512 * 1024;
constexpr std::size_t kBatchBlocksPerThread = 64;
constexpr const char* kTooLarge =
    "the package is too large: its directory would end beyond 2 GiB, where the setup program cannot read it";

// ---- Dates -------------------------------------------------------------------------------------

int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at a year's end, where it shifts no later month.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  // With March as month 0, the term (153 * m + 2) / 5 gives the days before month m. For 30
  // December, m is 9, so 275 days precede the month and the day of the year is 275 + 30 - 1 = 304.
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // Day 0 is 1 January 1970. 30 December 1899 gives era 4 and day 109,511 of that era, so 584,388
  // + 109,511 - 719,468 = -25,569. OleDate subtracts this, which makes 1 January 1970 day 25,569.
  return era * 146097 + dayOfEra - 719468;
}

// UTC or local time as an OLE date: days since 30 December 1899, the fraction being the time of
// day. std::gmtime and std::localtime are not thread-safe; only the writing thread calls this.
double OleDate(std::time_t time, bool utc) {
  const std::tm* parts = utc ? std::gmtime(&time) : std::localtime(&time);
  if (!parts) return 0;
  int64_t days = DaysFromCivil(parts->tm_year + 1900, parts->tm_mon + 1, parts->tm_mday) -
                 DaysFromCivil(1899, 12, 30);
  return double(days) + (parts->tm_hour * 3600 + parts->tm_min * 60 + parts->tm_sec) / 86400.0;
}

// A time that cannot be read yields 0, which is 30 December 1899 as an OLE date, rather than
// failing the build.
double FileOleDate(const fs::path& path, bool utc) {
  std::error_code error;
  auto written = fs::last_write_time(path, error);
  if (error) return 0;
  auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(written));
  return OleDate(std::chrono::system_clock::to_time_t(system), utc);
}

// ---- Records -----------------------------------------------------------------------------------

template <std::size_t N>
void Put(ShortString<N>& slot, const std::string& text, const std::string& field) {
  // Text that does not fit is refused, not cut: a shortened name or folder would otherwise end up
  // in the package unnoticed. The field name passed in tells the user which setting or file to
  // change.
  if (!WriteShortString(slot, text))
    throw BuildError(field + ": " + std::to_string(text.size()) + " bytes, at most " +
                     std::to_string(N) + " fit");
}

// Fills all of the record that is known before anything is written. WritePackage later sets
// LicenseOffset, may replace the extension record with one that also locates the translations, and
// seals the CRC, so the record must not be written straight after this call.
TInstallInfo MakeInstallInfo(const PackageSettings& settings, std::size_t stubSize, bool utf8Text) {
  // This has to precede the loop below, which uses the shortcut's number as an index into the
  // record's fixed arrays.
  if (settings.Shortcuts.size() > kMaxShortcuts)
    throw BuildError("Shortcuts: " + std::to_string(settings.Shortcuts.size()) + " given, at most 6 fit");
  TInstallInfo info{};
  Put(info.Marker, std::string(kInstallMarker), "Marker");
  info.Reserved24 = 1;
  // The cast loses nothing, since WritePackage has already refused a stub larger than
  // kMaxPackageOffset.
  info.ArchiveOffset = uint32_t(stubSize);
  Put(info.StartMenuFolder, settings.StartMenuFolder, "StartMenuFolder");
  Put(info.MainExe, settings.MainExe, "MainExe");
  Put(info.Version, settings.Version, "Version");
  info.Reserved609 = 1;
  Put(info.ProgramName, settings.ProgramName, "ProgramName");
  info.Reserved866 = 1;
  Put(info.DefaultSubdir, settings.DefaultSubdir, "DefaultSubdir");
  Put(info.AppDataFolder, settings.AppDataFolder, "AppDataFolder");
  for (std::size_t k = 0; k < settings.Shortcuts.size(); ++k) {
    const auto& shortcut = settings.Shortcuts[k];
    std::string field = "Shortcuts[" + std::to_string(k) + "]";
    // An empty file ends the list in the setup program, so it cannot stand for a shortcut.
    if (shortcut.File.empty() || shortcut.Caption.empty()) throw BuildError(field + ": file and caption must not be empty");
    Put(info.ExtraFiles[k], shortcut.File, field + ".File");
    Put(info.ExtraNames[k], shortcut.Caption, field + ".Caption");
  }
  info.ShowLicense = settings.LicenseText ? 1 : 0;
  if (utf8Text) WriteUtf8TextMarker(info);
  std::string reason;
  const std::string extension = FormatExtensionText(settings.Extension, reason);
  // The extension is formatted here even when writeTranslations will do it again with more keys,
  // so that a bad entry fails before any file is coded.
  if (!reason.empty()) throw BuildError("Extension: " + reason);
  if (!WriteExtensionRecord(info, extension))
    throw BuildError("Extension: " + std::to_string(extension.size()) + " bytes of entries, at most " +
                     std::to_string(kExtensionTextCapacity) + " fit");
  return info;
}

// A null cipher means an unencrypted package: the Encrypted flag stays 0 and no password check is
// written. The same pointer decides this in the content writers, so header and blocks agree.
TArchiveHeader MakeArchiveHeader(bool compress, double buildDate, const CipherContext* cipher) {
  TArchiveHeader header{};
  std::memcpy(header.Signature, kPackageSignature, 4);
  header.Reserved4 = 2;
  header.Encrypted = cipher ? 1 : 0;
  static constexpr char kComment[] = "Kestrin install package";
  // sizeof includes the terminating zero, so the comment ends properly inside its field.
  std::memcpy(header.Comment, kComment, sizeof kComment);
  header.Compressed = compress ? 1 : 0;
  header.Reserved280 = buildDate;
  if (cipher) WritePasswordCheck(header, *cipher);
  return header;
}

// ---- Blocks ------------------------------------------------------------------------------------

struct CodedBlock {
  bool Compressed = false;
  // Counts the bits that matter, without the padding in Data. A stored block has 8 bits per
  // content byte, so 1,000 bytes give 8,000.
  uint32_t BitCount = 0;
  std::vector<uint8_t> Data;  // PaddedBlockBytes(BitCount) bytes
};

// One piece of a file on its way through a batch. The reading loop fills it, exactly one worker
// codes it, and the writing loop uses First and Last to set the entry's offset and to finish its
// checksum. Coded can hold more than one block, because BlockCoder may split the piece.
struct BlockJob {
  std::size_t File = 0;
  bool First = false, Last = false;
  uint32_t IVLeft = 0, IVRight = 0;
  std::vector<uint8_t> Content;
  std::vector<CodedBlock> Coded;
  std::exception_ptr Error;
};

// Codes blocks on one thread; each worker has its own, since the decoder used for the check is
// large and the check buffer is written.
class BlockCoder {
 public:
  BlockCoder(const PackageOptions& options, const CipherContext* cipher)
      : options_(options), cipher_(cipher), decoder_(std::make_unique<tsmufflz>()), check_(tsmufflz::kDestinationBytes) {}

  // Encryption comes last, after Append has padded the data and checked it by decoding. Each block
  // is encrypted on its own from the file's start values, so the blocks of one file do not depend
  // on each other.
  void Code(BlockJob& job) {
    job.Coded.clear();
    if (job.Content.empty()) {
      job.Coded.push_back(CodedBlock{});  // BitCount 0: the whole chain of an empty file
      return;
    }
    Append(job.Content.data(), job.Content.size(), job.Coded);
    if (cipher_)
      for (auto& block : job.Coded)
        EncryptBlockData(*cipher_, block.Data.data(), int64_t(block.Data.size()), job.IVLeft, job.IVRight);
  }

 private:
  static CodedBlock Stored(const uint8_t* data, std::size_t size) {
    return CodedBlock{false, uint32_t(size * 8), std::vector<uint8_t>(data, data + size)};
  }

  // Chooses the form of a block. Content that is a multiple of 8 bytes is stored when coding does
  // not make it shorter; other content is coded even if it grows, as long as the code fits one
  // block. Failing that it is split: 65,533 incompressible bytes become a head of 65,528, which
  // can be stored, and a tail of 5, which is coded.
  void Append(const uint8_t* data, std::size_t size, std::vector<CodedBlock>& out) {
    if (!options_.Compress) {
      out.push_back(Stored(data, size));
      return;
    }
    EncodedBlock encoded = EncodeBlock(data, size, options_.Level);
    bool storable = size % 8 == 0;
    // The code's length is compared before padding, and a tie goes to the stored form: 4,096 bytes
    // that code to 4,096 are stored.
    if (storable && size <= encoded.Data.size()) {
      out.push_back(Stored(data, size));
      return;
    }
    if (encoded.BitCount <= kMaxBitCount) {
      // The padding brings the data to whole 64-bit units, while BitCount keeps the true length of
      // the code. Verify then sees the same padded bytes that go into the package, before
      // encryption.
      encoded.Data.resize(std::size_t(PaddedBlockBytes(encoded.BitCount, 64)), 0);
      Verify(encoded, data, size);
      out.push_back(CodedBlock{true, encoded.BitCount, std::move(encoded.Data)});
      return;
    }
    // Incompressible content whose length is not a multiple of 8: a stored block would add fill
    // bytes to the file and the code does not fit one block, so split off the last few bytes.
    std::size_t head = size - size % 8;
    Append(data, head, out);
    Append(data + head, size - head, out);
  }

  void Verify(const EncodedBlock& encoded, const uint8_t* data, std::size_t size) {
    // Passed in as the number of code bits and read back as the number of bytes decoded, which is
    // why it is compared with size afterwards.
    uint32_t length = encoded.BitCount;
    bool whole = decoder_->DecodeBlock(encoded.Data.data(), encoded.Data.size(), check_.data(), length);
    if (!whole || length != size || std::memcmp(check_.data(), data, size) != 0)
      throw BuildError("internal error: a compressed block does not decode back to its content");
  }

  const PackageOptions& options_;
  const CipherContext* cipher_;
  std::unique_ptr<tsmufflz> decoder_;
  std::vector<uint8_t> check_;
};

// Codes the batch's blocks on all workers; the results stay in the jobs, in file order.
void CodeBatch(std::vector<BlockJob>& batch, std::vector<std::unique_ptr<BlockCoder>>& coders) {
  std::atomic<std::size_t> next{0};
  auto work = [&](BlockCoder& coder) {
    for (std::size_t i; (i = next++) < batch.size();) {
      try {
        coder.Code(batch[i]);
      } catch (...) {
        // An exception that left a thread's function would end the program, so it is kept in the
        // job. It is rethrown once all helpers are joined, and the first failing job in file order
        // is the one reported.
        batch[i].Error = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < coders.size() && k < batch.size(); ++k) helpers.emplace_back(work, std::ref(*coders[k]));
  work(*coders[0]);
  for (auto& helper : helpers) helper.join();
  for (auto& job : batch)
    if (job.Error) std::rethrow_exception(job.Error);
}

// ---- Output ------------------------------------------------------------------------------------

// The setup file under construction: a temporary file beside the target, renamed over it by
// Commit and removed when the build fails.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const fs::path& target) : target_(target) {
    std::random_device random;
    char suffix[32];
    // The random part keeps two builds of the same target from writing to one temporary file. A
    // value of 0x1a2b gives the suffix .partial-00001a2b.
    std::snprintf(suffix, sizeof suffix, ".partial-%08x", unsigned(random()));
    temporary_ = target;
    temporary_ += suffix;
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) throw BuildError("cannot create " + PathToUtf8(temporary_));
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  // Runs on each exit without a completed Commit, including an exception from the signing
  // function. The stream is closed first because Windows does not remove a file that is open, and
  // a failed removal is ignored since a destructor must not throw.
  ~TemporaryOutput() {
    if (committed_) return;
    out_.close();
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }

  // Everything in the package goes through here, so position_ is the file's length so far and can
  // be used for offsets without asking the stream.
  void Write(const void* data, std::size_t size) {
    out_.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out_) throw BuildError("cannot write " + PathToUtf8(temporary_));
    position_ += size;
    if (summing_) sum_.Update(static_cast<const uint8_t*>(data), size);
  }
  uint64_t Position() const { return position_; }
  // The CRC-32 of everything written since StartChecksum.
  void StartChecksum() { summing_ = true; }
  // Returns a copy of the running state rather than a finished value, so that the settings record
  // can be added to the sum before it is written itself.
  Crc32 ChecksumState() const { return sum_; }

  // Closes the file, runs sign on it when given, and renames it over the target.
  void Commit(const std::function<void(const fs::path& file)>& sign) {
    out_.close();
    if (out_.fail()) throw BuildError("cannot write " + PathToUtf8(temporary_));
    if (sign) sign(temporary_);
    std::error_code error;
    fs::rename(temporary_, target_, error);
    if (error) throw BuildError("cannot rename " + PathToUtf8(temporary_) + " to " + PathToUtf8(target_) + ": " + error.message());
    committed_ = true;
  }

 private:
  fs::path target_, temporary_;
  std::ofstream out_;
  uint64_t position_ = 0;
  bool committed_ = false;
  bool summing_ = false;
  Crc32 sum_;
};

// Adds the data bytes to StoredSize but not the block headers. LastBlock is set just on the final
// block of a file's final job: if that job was split in two, the first block gets 0 and the second
// 1.
void WriteBlocks(TemporaryOutput& out, const BlockJob& job, TFileEntry& entry) {
  for (std::size_t k = 0; k < job.Coded.size(); ++k) {
    const CodedBlock& block = job.Coded[k];
    TBlockHeader header{};
    header.Tag = kBlockTag;
    header.Compressed = block.Compressed ? 1 : 0;
    header.BitCount = block.BitCount;
    header.LastBlock = job.Last && k + 1 == job.Coded.size() ? 1 : 0;
    out.Write(&header, sizeof header);
    out.Write(block.Data.data(), block.Data.size());
    entry.StoredSize += block.Data.size();
  }
}

std::string FileLabel(const PackageSource& source, bool utf8Text) {
  const std::string label = source.SubFolder + "\\" + source.Name;
  return utf8Text ? label : AnsiToUtf8(label);
}

// ---- Solid groups -------------------------------------------------------------------------------

constexpr std::size_t kMaxSolidFiles = 1 << 18;           // what a reader accepts in a solid directory

// One raw LZMA stream without end marker, checked by decoding it again with the decoder that
// setup.exe uses.
std::vector<uint8_t> EncodeLzma(const uint8_t* data, std::size_t size, uint32_t dictionary, EncoderLevel level) {
  // The stream does not mark its own end, so whoever decodes it must know the content's exact
  // size, as the check below does. That check needs a second buffer as large as the content, for
  // each encoder running at the time.
  std::vector<uint8_t> stream;
  try {
    stream = EncodeLzmaStream(data, size, dictionary, level == EncoderLevel::Fast);
  } catch (const LzmaError& e) {
    throw BuildError(e.what());
  }
  std::vector<uint8_t> check(size);
  if (!DecodeLzma(stream.data(), stream.size(), check.data(), size, kLzmaProperties) ||
      std::memcmp(check.data(), data, size) != 0)
    throw BuildError("internal error: a compressed group does not decode back to its content");
  return stream;
}

struct GroupJob {
  // Numbers the groups across the whole package, not within a batch, because the group's start
  // values for encryption are derived from it.
  uint32_t Index = 0;
  std::vector<uint8_t> Content;
  std::vector<uint8_t> Stream;
  std::exception_ptr Error;
};

// Starts one thread per job besides the calling one, so the caller limits the batch to the number
// of threads. jobs must not be empty, as jobs[0] is coded here. Errors are kept and rethrown as in
// CodeBatch.
void EncodeGroups(std::vector<GroupJob>& jobs, uint32_t dictionary, EncoderLevel level) {
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < jobs.size(); ++k)
    helpers.emplace_back([&, k] {
      try {
        jobs[k].Stream = EncodeLzma(jobs[k].Content.data(), jobs[k].Content.size(), dictionary, level);
      } catch (...) {
        jobs[k].Error = std::current_exception();
      }
    });
  try {
    jobs[0].Stream = EncodeLzma(jobs[0].Content.data(), jobs[0].Content.size(), dictionary, level);
  } catch (...) {
    jobs[0].Error = std::current_exception();
  }
  for (auto& helper : helpers) helper.join();
  for (auto& job : jobs)
    if (job.Error) std::rethrow_exception(job.Error);
}

// Writes the files' contents as solid groups, completing each entry: its CRC-32, its start
// values, DataOffset (the chain of the group its content starts in) and StoredSize (its share of
// the streams of the groups it lies in).
void WriteSolidContents(TemporaryOutput& out, std::size_t stubBytes, const std::vector<PackageSource>& sources,
                        const std::vector<uint64_t>& sizes, std::vector<TFileEntry>& entries,
                        const SolidSettings& settings, const CipherContext* cipher, unsigned threads,
                        const PackageOptions& options, const std::function<std::string(const PackageSource&)>& label) {
  const uint32_t groupBytes = settings.GroupBytes;
  uint64_t totalBytes = 0;
  for (uint64_t size : sizes) totalBytes += size;
  std::vector<uint64_t> chainOffsets, streamBytes;

  // These variables outlive a single call of fill: a file that does not fit into one group stays
  // open, and its position and checksum carry over to the next group.
  std::size_t file = 0;
  uint64_t fileDone = 0;
  std::ifstream in;
  Crc32 crc;
  // Fills the job with the next group's content; false when none is left.
  auto fill = [&](GroupJob& job) {
    job.Content.resize(groupBytes);
    std::size_t filled = 0;
    while (filled < groupBytes && file < sources.size()) {
      if (!in.is_open()) {
        in.open(sources[file].Path, std::ios::binary);
        if (!in) throw BuildError(label(sources[file]) + ": cannot open " + PathToUtf8(sources[file].Path));
        fileDone = 0;
        crc = Crc32();
      }
      // With groups of 65,536 bytes, 60,000 of them filled and a file of 10,000, this takes 5,536
      // bytes now and the remaining 4,464 at the start of the next group.
      const std::size_t take = std::size_t(std::min<uint64_t>(sizes[file] - fileDone, groupBytes - filled));
      uint8_t* piece = job.Content.data() + filled;
      in.read(reinterpret_cast<char*>(piece), std::streamsize(take));
      if (std::size_t(in.gcount()) != take)
        throw BuildError(label(sources[file]) + ": the file became shorter while it was being packed");
      crc.Update(piece, take);
      filled += take;
      fileDone += take;
      if (fileDone == sizes[file]) {
        WriteContentCrc(entries[file], crc.Value());
        // The file's index keeps the start values distinct for two files with equal contents.
        // Encrypted entries keep the random values drawn in WritePackage.
        if (!cipher) {
          entries[file].IVLeft = crc.Value();
          entries[file].IVRight = uint32_t(file);
        }
        in.close();
        ++file;
      }
    }
    job.Content.resize(filled);
    // Empty files add no content but are still completed by the loop above, so a call that returns
    // false may have finished the last entries. The result is false just when all sources are used
    // up.
    return filled > 0;
  };

  uint64_t doneBytes = 0;
  for (uint32_t next = 0;;) {
    std::vector<GroupJob> batch;
    for (unsigned k = 0; k < threads; ++k) {
      GroupJob job;
      job.Index = next;
      if (!fill(job)) break;
      ++next;
      batch.push_back(std::move(job));
    }
    if (batch.empty()) break;
    EncodeGroups(batch, std::max(settings.DictionaryBytes, uint32_t(65536)), options.Level);
    for (GroupJob& job : batch) {
      std::vector<uint8_t>& data = job.Stream;
      const std::size_t bytes = data.size();
      // Pads to whole 8-byte units, so 13 bytes become 16. This must happen before encryption,
      // while the unpadded length in bytes is still needed for the headers below.
      data.resize((bytes + 7) / 8 * 8, 0);
      if (cipher) {
        // The two start values form one 64-bit number to which the group's index is added, giving
        // each group its own start. A carry passes into the left half: left 5, right 0xFFFFFFFF
        // and index 1 give left 6 and right 0.
        const uint64_t start = (uint64_t(settings.StartLeft) << 32 | settings.StartRight) + job.Index;
        EncryptBlockData(*cipher, data.data(), int64_t(data.size()), uint32_t(start >> 32), uint32_t(start));
      }
      chainOffsets.push_back(out.Position() - stubBytes);
      streamBytes.push_back(data.size());
      // The stream was encrypted as a whole, so the blocks are just a framing of it and have to be
      // joined again before decryption. Cutting it this way relies on kBlockContentBytes being a
      // multiple of 8: then only the final part can need padding, and no bytes are written twice.
      for (std::size_t at = 0; at < bytes; at += kBlockContentBytes) {
        const std::size_t part = std::min<std::size_t>(kBlockContentBytes, bytes - at);
        TBlockHeader header{};
        header.Tag = kBlockTag;
        header.Compressed = kSolidBlock;
        header.BitCount = uint32_t(part * 8);
        header.LastBlock = at + part == bytes ? 1 : 0;
        out.Write(&header, sizeof header);
        out.Write(data.data() + at, std::size_t(PaddedBlockBytes(int64_t(part) * 8, 64)));
      }
      doneBytes += job.Content.size();
    }
    if (out.Position() > kMaxPackageOffset) throw BuildError(kTooLarge);
    if (options.Progress) options.Progress(doneBytes, totalBytes);
  }

  // Serves empty files that lie at the end of the contents when the last group is exactly full, or
  // when there are no groups: no group starts at their offset, so they point behind the last one.
  const uint64_t endOfGroups = out.Position() - stubBytes;
  uint64_t offset = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const uint64_t end = offset + sizes[i];
    const std::size_t first = std::size_t(offset / groupBytes);
    entries[i].DataOffset = first < chainOffsets.size() ? chainOffsets[first] : endOfGroups;
    double stored = 0;
    // Each group's stream is shared out by content. With groups of 65,536 bytes and 70,000 in
    // total, a file at 60,000 with 10,000 bytes has 5,536 bytes in group 0 and all 4,464 of group
    // 1. If the streams take 32,768 and 2,000 bytes, its share is 2,768 + 2,000 = 4,768. An empty
    // file gets 0.
    for (std::size_t g = first; g < chainOffsets.size() && uint64_t(g) * groupBytes < end; ++g) {
      const uint64_t begin = uint64_t(g) * groupBytes, groupEnd = std::min(begin + groupBytes, totalBytes);
      const uint64_t inside = std::min(end, groupEnd) - std::max(offset, begin);
      stored += double(inside) * double(streamBytes[g]) / double(groupEnd - begin);
    }
    entries[i].StoredSize = uint64_t(stored + 0.5);
    offset = end;
  }
}

// The translations block in its compressed form (package/translations.h): "KLNZ", the length and
// CRC-32 of the block, then the block as one LZMA stream, its dictionary the whole block.
std::string PackTranslations(const std::string& block, EncoderLevel level) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  const std::vector<uint8_t> stream = EncodeLzma(bytes, block.size(), uint32_t(block.size()), level);
  std::string packed(kPackedTranslationBlockTag, 4);
  // Both numbers are written lowest byte first whatever the machine's byte order, so 0x0102
  // becomes 02 01 00 00. The stream therefore starts 12 bytes into the packed block.
  for (const uint32_t value : {uint32_t(block.size()), ComputeCrc32(bytes, block.size())})
    for (int k = 0; k < 4; ++k) packed += char(uint8_t(value >> (8 * k)));
  packed.append(reinterpret_cast<const char*>(stream.data()), stream.size());
  return packed;
}

// The directory as one LZMA stream, then its length.
void WriteSolidDirectory(TemporaryOutput& out, const std::vector<TFileEntry>& entries) {
  const std::size_t bytes = entries.size() * sizeof(TFileEntry);
  std::vector<uint8_t> stream;
  if (bytes > 0) {
    stream = EncodeLzma(reinterpret_cast<const uint8_t*>(entries.data()), bytes,
                        uint32_t(std::min<std::size_t>(bytes, kMaxGroupBytes)), EncoderLevel::Default);
    // Readers refuse a directory that claims more than 1,024 bytes of entries per stream byte.
    if (bytes > stream.size() * 1024) throw BuildError("internal error: the directory compresses beyond what readers accept");
  }
  const uint32_t length = uint32_t(stream.size());
  out.Write(stream.data(), stream.size());
  out.Write(&length, sizeof length);
}

// Writes each file's own chain of blocks, completing its entry.
void WriteClassicContents(TemporaryOutput& out, std::size_t stubBytes, const std::vector<PackageSource>& sources,
                          const std::vector<uint64_t>& sizes, std::vector<TFileEntry>& entries,
                          const CipherContext* cipher, unsigned threads, const PackageOptions& options,
                          const std::function<std::string(const PackageSource&)>& FileLabel) {
  std::vector<std::unique_ptr<BlockCoder>> coders;
  // The coders are made once and reused for every batch, since each holds a decoder and a check
  // buffer that are costly to set up.
  for (unsigned k = 0; k < threads; ++k) coders.push_back(std::make_unique<BlockCoder>(options, cipher));
  uint64_t totalBytes = 0;
  for (uint64_t size : sizes) totalBytes += size;
  // Blocks are read in directory order, coded a batch at a time on every thread, and written in
  // the order they were read.
  std::size_t file = 0;
  std::ifstream in;
  uint64_t remaining = 0, doneBytes = 0;
  Crc32 crc;
  std::vector<BlockJob> batch;
  for (;;) {
    batch.clear();
    uint64_t batchBytes = 0;
    // With 4 threads a batch ends at 2 MiB of content or 256 blocks, whichever comes first. The
    // test runs before a block is added, so the content may exceed the limit by less than one
    // block.
    while (batchBytes < kBatchBytesPerThread * threads && batch.size() < kBatchBlocksPerThread * threads &&
           file < sources.size()) {
      if (!in.is_open()) {
        in.open(sources[file].Path, std::ios::binary);
        if (!in) throw BuildError(FileLabel(sources[file]) + ": cannot open " + PathToUtf8(sources[file].Path));
        remaining = sizes[file];
      }
      BlockJob job;
      job.File = file;
      // An empty file passes through here once with First and Last both true and no content, so it
      // still gets an offset, a checksum and one empty block.
      job.First = remaining == sizes[file];
      job.IVLeft = entries[file].IVLeft;
      job.IVRight = entries[file].IVRight;
      job.Content.resize(std::size_t(std::min<uint64_t>(remaining, kBlockContentBytes)));
      in.read(reinterpret_cast<char*>(job.Content.data()), std::streamsize(job.Content.size()));
      if (std::size_t(in.gcount()) != job.Content.size())
        throw BuildError(FileLabel(sources[file]) + ": the file became shorter while it was being packed");
      remaining -= job.Content.size();
      job.Last = remaining == 0;
      batchBytes += job.Content.size();
      if (job.Last) {
        in.close();
        ++file;
      }
      batch.push_back(std::move(job));
    }
    if (batch.empty()) break;
    CodeBatch(batch, coders);

    for (const BlockJob& job : batch) {
      TFileEntry& entry = entries[job.File];
      if (job.First) entry.DataOffset = out.Position() - stubBytes;
      // The checksum is updated in this loop, not in the workers, because it needs the blocks in
      // file order. It carries over when a file continues in the next batch and is reset after its
      // last block.
      crc.Update(job.Content.data(), job.Content.size());
      WriteBlocks(out, job, entry);
      doneBytes += job.Content.size();
      if (job.Last) {
        WriteContentCrc(entry, crc.Value());
        if (!cipher) {
          entry.IVLeft = crc.Value();
          entry.IVRight = uint32_t(job.File);
        }
        crc = Crc32();
      }
    }
    if (out.Position() > kMaxPackageOffset) throw BuildError(kTooLarge);
    if (options.Progress) options.Progress(doneBytes, totalBytes);
  }

}

}  // namespace

// The parts are joined without separators, so DefaultSubdir and SubFolder have to bring their own
// backslashes.
std::string AbsoluteFolderOf(const PackageSettings& settings, const PackageSource& source) {
  return std::string(kProgramFilesRoot) + settings.DefaultSubdir + source.SubFolder;
}

PackageSummary WritePackage(const fs::path& output, const std::vector<uint8_t>& stub,
                            const PackageSettings& settings, const std::vector<PackageSource>& sources,
                            const PackageOptions& options) {
  if (stub.size() > kMaxPackageOffset) throw BuildError("the stub is larger than 2 GiB");
  TInstallInfo info = MakeInstallInfo(settings, stub.size(), options.Utf8Text);
  // The qualified name is needed because the lambda's own name hides the function inside its
  // initializer.
  auto FileLabel = [&](const PackageSource& source) { return ::kestrin::FileLabel(source, options.Utf8Text); };

  std::unique_ptr<CipherContext> cipher;
  if (options.Password) {
    cipher = std::make_unique<CipherContext>();
    if (!KeyCipherContext(*cipher, *options.Password)) throw BuildError("the password must be 1 to 56 bytes long");
  }

  // Every entry is filled and checked before the first block is coded, so a bad name or size
  // fails the build at once. Start values are drawn here only for encryption; unencrypted
  // packages get theirs from the content once it is read, so that their output is reproducible.
  std::random_device random;
  // With a fixed build time, dates are taken in UTC so that the result does not depend on the time
  // zone of the building machine.
  bool utc = options.BuildTime.has_value();
  std::vector<TFileEntry> entries(sources.size());
  std::vector<uint64_t> sizes(sources.size());
  uint64_t totalBytes = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const PackageSource& source = sources[i];
    TFileEntry& entry = entries[i];
    std::string label = FileLabel(source);
    std::error_code error;
    // This size is binding for the rest of the build: the content writers read exactly this many
    // bytes, so a file that shrinks meanwhile fails the build and one that grows is packed up to
    // this length.
    sizes[i] = fs::file_size(source.Path, error);
    if (error) throw BuildError(label + ": cannot read " + PathToUtf8(source.Path) + ": " + error.message());
    if (!options.Compress && sizes[i] % 8 != 0)
      throw BuildError(label + ": " + std::to_string(sizes[i]) +
                       " bytes; an uncompressed package holds only files whose sizes are multiples of 8");
    if (source.Name.empty()) throw BuildError(label + ": empty file name");
    if (cipher) {
      entry.IVLeft = random();
      entry.IVRight = random();
    }
    Put(entry.FileName, source.Name, label + ": FileName");
    Put(entry.SubFolder, source.SubFolder, label + ": SubFolder");
    Put(entry.AbsoluteFolder, AbsoluteFolderOf(settings, source), label + ": AbsoluteFolder");
    entry.OriginalSize = sizes[i];
    entry.Attributes = kArchiveAttribute;
    entry.FileDate = FileOleDate(source.Path, utc);
    totalBytes += sizes[i];
  }

  // hardware_concurrency may return 0 when the number is unknown. At least one thread is required,
  // since both content writers rely on a first worker.
  unsigned threads = options.Threads ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
  const bool solid = options.Compress && options.Method == PackageMethod::Solid;
  SolidSettings solidSettings;
  if (solid) {
    if (options.GroupBytes < kMinGroupBytes || options.GroupBytes > kMaxGroupBytes || !std::has_single_bit(options.GroupBytes))
      throw BuildError("the group size must be a power of two from 64 KiB to 64 MiB, not " +
                       std::to_string(options.GroupBytes) + " bytes");
    if (sources.size() > kMaxSolidFiles)
      throw BuildError("a solid package holds at most " + std::to_string(kMaxSolidFiles) + " files, not " +
                       std::to_string(sources.size()) + "; the classic method holds more");
    solidSettings.Properties = kLzmaProperties;
    solidSettings.GroupBytes = options.GroupBytes;
    solidSettings.DictionaryBytes = options.GroupBytes;
    if (cipher) {
      solidSettings.StartLeft = random();
      solidSettings.StartRight = random();
    }
  }

  // The temporary file is created after all checks on the input have passed. From here on, an
  // exception removes it through the destructor.
  TemporaryOutput out(output);
  out.Write(stub.data(), stub.size());
  // Must come after the stub and before the header: the package's CRC starts at the archive header
  // and leaves out the stub.
  out.StartChecksum();
  double buildDate = OleDate(options.BuildTime ? std::time_t(*options.BuildTime) : std::time(nullptr), utc);
  TArchiveHeader header = MakeArchiveHeader(options.Compress, buildDate, cipher.get());
  // The header is written once and never revisited, so the solid settings have to be in it before
  // the write below.
  if (solid) WriteSolidSettings(header, solidSettings);
  out.Write(&header, sizeof header);
  // The translations lie after the contents, where no reader of the files looks, and the
  // extension record says where, after the project's own entries. They are compressed unless
  // nothing is.
  const auto writeTranslations = [&] {
    if (settings.Translations.empty()) return;
    const std::string stored =
        options.Compress ? PackTranslations(settings.Translations, options.Level) : settings.Translations;
    ExtensionValues values = settings.Extension;
    values.emplace_back(kTranslationsKey, std::to_string(out.Position()) + " " + std::to_string(stored.size()));
    values.emplace_back(kAskLanguageKey, settings.AskLanguage ? "yes" : "");
    std::string reason;
    const std::string extension = FormatExtensionText(values, reason);
    if (!reason.empty()) throw BuildError("Extension: " + reason);
    if (!WriteExtensionRecord(info, extension))
      throw BuildError("Extension: " + std::to_string(extension.size()) + " bytes of entries, at most " +
                       std::to_string(kExtensionTextCapacity) + " fit");
    out.Write(stored.data(), stored.size());
  };
  if (solid) {
    WriteSolidContents(out, stub.size(), sources, sizes, entries, solidSettings, cipher.get(), threads, options, FileLabel);
    writeTranslations();
    WriteSolidDirectory(out, entries);
  } else {
    WriteClassicContents(out, stub.size(), sources, sizes, entries, cipher.get(), threads, options, FileLabel);
    writeTranslations();
    for (const TFileEntry& entry : entries) out.Write(&entry, sizeof entry);
  }

  TDirectoryTail tail{};
  std::memcpy(tail.Signature, kPackageSignature, 4);
  tail.FileCount = uint32_t(entries.size());
  out.Write(&tail, sizeof tail);

  // Checked before the cast below, which would cut a larger offset to 32 bits. LicenseOffset is
  // set even without a licence text; ShowLicense tells whether there is one.
  if (out.Position() > kMaxPackageOffset) throw BuildError(kTooLarge);
  info.LicenseOffset = uint32_t(out.Position());
  if (settings.LicenseText) out.Write(settings.LicenseText->data(), settings.LicenseText->size());
  // The whole-package CRC covers the settings record too, its own four bytes taken as zeros.
  SealPackageCrc(info, out.ChecksumState());
  // The record goes last because it holds offsets and a CRC that are known just now. No byte after
  // it is covered by that CRC.
  out.Write(&info, sizeof info);
  uint64_t outputBytes = out.Position();
  out.Commit(options.Sign);
  std::error_code error;
  if (options.Sign) outputBytes = fs::file_size(output, error);  // with the signature
  // When the signed file's size cannot be read, the size before signing is reported; the package
  // is already in place, so this is no reason to fail.
  if (error) outputBytes = out.Position();
  return PackageSummary{sources.size(), totalBytes, outputBytes};
}

}  // namespace kestrin
