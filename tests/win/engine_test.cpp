// The install engine on real packages made by the builder, under Wine: files on disk, StatusText,
// the progress values the wizard sees, Failed, Completed and whether the wizard was told.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/install_engine.h"
#include "helpers/file_list.h"
#include "helpers/install_log.h"
#include "helpers/registry_helpers.h"
#include "helpers/system_locations.h"
#include "package/records.h"
#include "package/wide_text.h"
#include "tests/support/bit_writer.h"
#include "tests/support/sample_data.h"
#include "tools/package_writer.h"
#include "tests/support/file_bytes.h"

namespace kestrin {
namespace {

// The registry view of the records these tests read and write: the products here are x86 ones.
constexpr REGSAM RegistryView = KEY_WOW64_32KEY;

namespace fs = std::filesystem;

using test::ReadAll;
using test::WriteAll;

// Records what the wizard would see. Its calls run on the UI thread (this test's thread).
class Wizard : public InstallHost {
 public:
  void SetProgress(int32_t position) override {
    EXPECT_EQ(GetCurrentThreadId(), uiThread);
    progress.push_back(position);
    if (onProgress) onProgress(position);
  }
  void InstallDone() override {
    EXPECT_EQ(GetCurrentThreadId(), uiThread);
    ++doneCalls;
    failedWhenDone = engine->Failed;
  }
  InUseAnswer AskInUse(const std::string& holders) override {
    EXPECT_EQ(GetCurrentThreadId(), uiThread);
    questions.push_back(holders);
    return InUseAnswer::Cancel;
  }

  DWORD uiThread = GetCurrentThreadId();
  tinstallengine* engine = nullptr;
  std::vector<int32_t> progress;
  std::function<void(int32_t)> onProgress;
  int doneCalls = 0;
  int failedWhenDone = -1;
  std::vector<std::string> questions;  // files in use asked about
};

struct FileSpec {
  std::string subFolder;  // "" or "\sub"
  std::string name;
  std::vector<uint8_t> content;
};

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitSynchronizeWindow());
    root_ = fs::path("C:\\kestrin-engine") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
    uninstaller_ = AddBackslashed(GetWindowsDir()) + "kestrun.exe";
    DeleteFileA(uninstaller_.c_str());
    stub_ = test::SampleData(30000, 11);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string AddBackslashed(std::string path) { return path.back() == '\\' ? path : path + '\\'; }
  static std::string WithBackslash(std::string path) { return AddBackslashed(std::move(path)); }

  // Builds a package of the files; returns its path.
  // Classic packages unless asked: most cases here damage the classic layout on purpose.
  fs::path Build(const std::vector<FileSpec>& files, bool compress = true,
                 std::optional<std::string> password = std::nullopt, PackageMethod method = PackageMethod::Classic) {
    std::vector<PackageSource> sources;
    int k = 0;
    for (const FileSpec& f : files) {
      fs::path source = root_ / "source" / std::to_string(k++);
      WriteAll(source, f.content);
      sources.push_back({f.name, f.subFolder, source});
    }
    PackageSettings settings;
    settings.ProgramName = "Engine Test";
    settings.Version = "1.0";
    settings.MainExe = files.empty() ? "none.exe" : files.front().name;
    settings.DefaultSubdir = "\\Engine Test";
    settings.StartMenuFolder = "\\Engine Test";
    settings.AppDataFolder = "EngineTest";
    PackageOptions options;
    options.Compress = compress;
    options.Method = method;
    options.Password = password;
    options.Threads = 1;
    fs::path output = root_ / "setup.exe";
    WritePackage(output, stub_, settings, sources, options);
    return output;
  }

  // Prepares an engine on the package; the destination is root/dest.
  std::unique_ptr<tinstallengine> Prepared(const fs::path& package) {
    std::vector<uint8_t> bytes = ReadAll(package);
    std::memcpy(&info_, bytes.data() + bytes.size() - sizeof info_, sizeof info_);
    EXPECT_TRUE(DecodeInstallTexts(info_, SystemAnsiToUtf8, texts_));
    auto engine = std::make_unique<tinstallengine>(info_, texts_, &wizard_);
    wizard_.engine = engine.get();
    engine->PackagePath = package.string();
    prepared_ = engine->Prepare();
    engine->InstallDir = Dest().string();
    return engine;
  }

  void Run(tinstallengine& engine) {
    ASSERT_TRUE(prepared_);
    engine.Resume();
    engine.WaitFor();  // runs the synchronised calls meanwhile
  }

  fs::path Dest() const { return root_ / "dest"; }

  // Rewrites part of a built package in place.
  template <class Record>
  static void Patch(const fs::path& package, int64_t position, const std::function<void(Record&)>& change) {
    std::fstream file(package, std::ios::binary | std::ios::in | std::ios::out);
    Record record;
    file.seekg(position);
    file.read(reinterpret_cast<char*>(&record), sizeof record);
    change(record);
    file.seekp(position);
    file.write(reinterpret_cast<const char*>(&record), sizeof record);
  }
  int64_t EntryPosition(const fs::path& package, int index) {
    std::vector<uint8_t> bytes = ReadAll(package);
    TInstallInfo info;
    std::memcpy(&info, bytes.data() + bytes.size() - sizeof info, sizeof info);
    TDirectoryTail tail;
    std::memcpy(&tail, bytes.data() + info.LicenseOffset - 8, sizeof tail);
    return int64_t(info.LicenseOffset) - 8 - int64_t(tail.FileCount - index) * int64_t(sizeof(TFileEntry));
  }
  int64_t FirstBlockPosition(const fs::path& package, int index) {
    std::vector<uint8_t> bytes = ReadAll(package);
    TInstallInfo info;
    std::memcpy(&info, bytes.data() + bytes.size() - sizeof info, sizeof info);
    TFileEntry entry;
    std::memcpy(&entry, bytes.data() + EntryPosition(package, index), sizeof entry);
    return int64_t(info.ArchiveOffset) + int64_t(entry.DataOffset);
  }

  fs::path root_;
  std::string uninstaller_;
  std::vector<uint8_t> stub_;
  TInstallInfo info_{};
  InstallTexts texts_;
  bool prepared_ = false;
  Wizard wizard_;
};

std::vector<uint8_t> Bytes(std::size_t size, uint32_t seed) { return test::SampleData(size, seed); }

TEST_F(Engine, EmptyPackageStillFinishes) {
  auto engine = Prepared(Build({}));
  EXPECT_TRUE(engine->Reader.Entries.empty());
  Run(*engine);
  EXPECT_EQ(wizard_.progress, (std::vector<int32_t>{90, 95, 100}));
  EXPECT_EQ(wizard_.doneCalls, 1);
  EXPECT_EQ(wizard_.failedWhenDone, 0);
  EXPECT_EQ(engine->Completed, 1);
  EXPECT_EQ(ReadAll(uninstaller_), stub_) << "the uninstaller is the program part";
}

TEST_F(Engine, ExtractsFilesIntoTheirFolders) {
  for (bool compress : {true, false}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    std::vector<FileSpec> files = {
        {"", "main.exe", Bytes(70000 * 8, 1)},
        {"", "empty.txt", {}},
        {"\\docs", "readme.txt", Bytes(800, 2)},
        {"\\docs\\deep\\er", "data.bin", Bytes(65536, 3)},
    };
    fs::remove_all(Dest());
    wizard_ = Wizard{};
    auto engine = Prepared(Build(files, compress));
    Run(*engine);
    EXPECT_EQ(engine->Failed, 0);
    EXPECT_EQ(engine->StatusText, "Extracted");
    EXPECT_EQ(wizard_.doneCalls, 1);
    for (const FileSpec& f : files) {
      fs::path path = Dest() / (f.subFolder.empty() ? f.name : f.subFolder.substr(1) + "\\" + f.name);
      EXPECT_EQ(ReadAll(path), f.content) << path;
      EXPECT_EQ(GetFileAttributesA(path.string().c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));
    }
  }
}

// Seventeen blocks advance the bar after each but the last; the wizard hears of each new value
// once.
TEST_F(Engine, SeventeenBlocksMoveTheBarSixteenTimes) {
  auto engine = Prepared(Build({{"", "big.bin", Bytes(16 * 65536 + 8, 4)}}, false));
  Run(*engine);
  ASSERT_EQ(wizard_.progress.size(), 16u + 3u) << "stored blocks: each moves the bar by about 5";
  for (int k = 0; k < 16; ++k) {
    EXPECT_LT(wizard_.progress[k], 90);
    if (k > 0) {
      EXPECT_GT(wizard_.progress[k], wizard_.progress[k - 1]);
    }
  }
  EXPECT_EQ(std::vector<int32_t>(wizard_.progress.end() - 3, wizard_.progress.end()), (std::vector<int32_t>{90, 95, 100}));
  EXPECT_EQ(engine->BytesWritten, 16 * 65536 + 8);
}

TEST_F(Engine, OverwriteDecidesAboutExistingFiles) {
  auto engine = Prepared(Build({{"", "a.txt", Bytes(64, 5)}}));
  WriteAll(Dest() / "a.txt", {'o', 'l', 'd'});
  engine->Overwrite = 0;
  EXPECT_FALSE(engine->ExtractFile(0));
  EXPECT_EQ(engine->StatusText, "File already exists");
  EXPECT_EQ(ReadAll(Dest() / "a.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  engine->Overwrite = 1;
  EXPECT_TRUE(engine->ExtractFile(0));
  EXPECT_EQ(ReadAll(Dest() / "a.txt"), Bytes(64, 5));
}

std::vector<FileSpec> FiveFiles() {
  std::vector<FileSpec> files;
  for (int k = 1; k <= 5; ++k) files.push_back({"", "f" + std::to_string(k) + ".bin", Bytes(3 * 65536 + 8, 20 + k)});
  return files;
}

// The run stops at the failure and removes the first file again; the folder in the way is not the
// run's, so it stays, and with it the destination.
TEST_F(Engine, SecondOfFiveFailsAndTheRestAreNotTried) {
  auto engine = Prepared(Build(FiveFiles()));
  fs::create_directories(Dest() / "f2.bin");  // a folder in the way of the file
  Run(*engine);
  EXPECT_EQ(engine->StatusText, "Unable to create file");
  EXPECT_EQ(engine->Failed, 1);
  EXPECT_EQ(wizard_.doneCalls, 1);
  EXPECT_EQ(wizard_.failedWhenDone, 1);
  EXPECT_EQ(engine->Completed, 1);
  EXPECT_TRUE(fs::is_directory(Dest() / "f2.bin"));
  for (const char* name : {"f1.bin", "f3.bin", "f4.bin", "f5.bin"}) EXPECT_FALSE(fs::exists(Dest() / name)) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(Dest()), fs::directory_iterator()), 1) << "no temporary file left";
  EXPECT_FALSE(fs::exists(uninstaller_)) << "no finishing phase";
  for (int32_t value : wizard_.progress) EXPECT_LT(value, 90);
}

// A cancel stops the run after the file in hand; the run then removes everything it wrote,
// the destination folder it made included, and tells the wizard, which sees the request.
TEST_F(Engine, TerminationDuringTheThirdOfFiveUndoesTheRun) {
  auto engine = Prepared(Build(FiveFiles()));
  bool thirdStarted = false;
  wizard_.onProgress = [&](int32_t) {
    if (engine->CurrentPath.find("f3.bin") != std::string::npos) thirdStarted = true, engine->Terminate();
  };
  Run(*engine);
  EXPECT_TRUE(thirdStarted);
  EXPECT_EQ(engine->StatusText, "Extracted") << "the file being extracted is finished first";
  EXPECT_FALSE(fs::exists(Dest())) << "the run made the folder, and removes it again";
  EXPECT_EQ(wizard_.doneCalls, 1);
  EXPECT_TRUE(engine->Terminated());
  EXPECT_EQ(engine->Completed, 1);
  EXPECT_EQ(engine->Failed, 0);
  EXPECT_FALSE(fs::exists(uninstaller_));
}

// Cancel's question: the wizard pauses the engine from the UI thread and keeps its message loop
// running while it asks; the engine stops at its next gate, never inside a synchronised call.
TEST_F(Engine, PauseHoldsTheEngineBetweenBlocks) {
  auto engine = Prepared(Build(FiveFiles()));
  ASSERT_TRUE(prepared_);
  std::size_t seenWhenPaused = 0;
  DWORD pausedAt = 0;
  wizard_.onProgress = [&](int32_t) {
    if (pausedAt == 0) {
      engine->Pause();
      pausedAt = GetTickCount();
      seenWhenPaused = wizard_.progress.size();
    }
  };
  engine->Resume();
  bool continued = false;
  while (!engine->Finished()) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (pausedAt != 0 && !continued && GetTickCount() - pausedAt > 300) {
      EXPECT_EQ(wizard_.progress.size(), seenWhenPaused) << "no progress while paused";
      engine->Continue();
      continued = true;
    }
    Sleep(5);
  }
  EXPECT_TRUE(continued);
  EXPECT_GT(wizard_.progress.size(), seenWhenPaused);
  EXPECT_EQ(wizard_.doneCalls, 1);
  EXPECT_EQ(engine->Failed, 0);
}

TEST_F(Engine, ShortDataReadFailsAndTellsTheWizard) {
  fs::path package = Build({{"", "a.bin", Bytes(16, 6)}}, false);
  Patch<TBlockHeader>(package, FirstBlockPosition(package, 0), [](TBlockHeader& h) { h.BitCount = 524288; });
  auto engine = Prepared(package);
  Run(*engine);
  EXPECT_EQ(engine->StatusText, "Could not read from VKF file.  Perhaps another file is writing to it.");
  EXPECT_EQ(engine->Failed, 1);
  EXPECT_EQ(wizard_.doneCalls, 1) << "the user hears of it";
  EXPECT_EQ(engine->Completed, 1);
}

TEST_F(Engine, DamagedBlocksFailTheFile) {
  const struct {
    const char* what;
    bool compress;
    std::function<void(TBlockHeader&)> change;
  } cases[] = {
      {"padded data over 65,536 bytes", false, [](TBlockHeader& h) { h.BitCount = 524289; }},
      {"compressed block without a decoder", false, [](TBlockHeader& h) { h.Compressed = 1; }},
      {"wrong tag", true, [](TBlockHeader& h) { h.Tag = 'X'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dest());
    std::vector<uint8_t> zeros(65536, 0);
    fs::path package = Build({{"", "a.bin", zeros}}, c.compress);
    Patch<TBlockHeader>(package, FirstBlockPosition(package, 0), c.change);
    wizard_ = Wizard{};
    auto engine = Prepared(package);
    Run(*engine);
    EXPECT_EQ(engine->StatusText, "File corrupt");
    EXPECT_EQ(engine->Failed, 1);
    EXPECT_EQ(wizard_.doneCalls, 1);
  }
}

TEST_F(Engine, StreamDecodingPastOneBlockFailsTheFile) {
  // One literal and 993 copies of 66 bytes: 65,539 bytes, in no more bits than the encoder needs
  // for 65,536 zero bytes, so the stream fits in the block's data area.
  test::BitWriter stream;
  stream.Literal(0);
  for (int k = 0; k < 993; ++k) stream.Reference(1, 66);
  fs::path package = Build({{"", "a.bin", std::vector<uint8_t>(65536, 0)}});
  const int64_t block = FirstBlockPosition(package, 0);
  Patch<TBlockHeader>(package, block, [&](TBlockHeader& h) {
    ASSERT_GE(h.BitCount, stream.BitCount());
    h.BitCount = stream.BitCount();
  });
  std::vector<uint8_t> data = stream.Padded();
  for (std::size_t k = 0; k < data.size(); ++k)
    Patch<uint8_t>(package, block + 12 + int64_t(k), [&](uint8_t& b) { b = data[k]; });
  auto engine = Prepared(package);
  Run(*engine);
  EXPECT_EQ(engine->StatusText, "File corrupt");
  EXPECT_EQ(engine->Failed, 1);
}

TEST_F(Engine, EntriesCannotWriteOutsideTheDestination) {
  const struct {
    const char *fileName, *subFolder;
  } cases[] = {{"..", ""}, {".", ""}, {"", ""}, {"a\\b.txt", ""}, {"a/b.txt", ""}, {"c:b.txt", ""},
               {"x.txt", "\\..\\.."}, {"x.txt", "\\sub\\..\\..\\out"}, {"x.txt", "/../"},
               {"x.txt", "sibling"}};  // appended to the folder's name: C:\dest + sibling
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " in " + c.subFolder);
    fs::path package = Build({{"", "safe.txt", Bytes(16, 7)}});
    Patch<TFileEntry>(package, EntryPosition(package, 0), [&](TFileEntry& e) {
      WriteShortString(e.FileName, c.fileName);
      WriteShortString(e.SubFolder, c.subFolder);
    });
    auto engine = Prepared(package);
    EXPECT_FALSE(engine->ExtractFile(0));
    EXPECT_EQ(engine->StatusText, "File corrupt");
  }
  EXPECT_FALSE(fs::exists(root_ / "x.txt"));
  EXPECT_FALSE(fs::exists(root_.parent_path() / "x.txt"));
  EXPECT_FALSE(fs::exists(root_ / "destsibling"));

  // A device name is refused also where the entry's own folder is used.
  fs::path package = Build({{"", "safe.txt", Bytes(16, 7)}});
  Patch<TFileEntry>(package, EntryPosition(package, 0), [&](TFileEntry& e) {
    WriteShortString(e.FileName, "nul.txt");
    WriteShortString(e.AbsoluteFolder, root_.string());
  });
  auto engine = Prepared(package);
  engine->InstallDir = "";
  EXPECT_FALSE(engine->ExtractFile(0));
  EXPECT_EQ(engine->StatusText, "File corrupt");
}

TEST_F(Engine, IntegrityMarkerCatchesAFlippedByte) {
  fs::path package = Build({{"", "a.bin", Bytes(4096, 8)}}, false);
  Patch<uint8_t>(package, FirstBlockPosition(package, 0) + 12 + 100, [](uint8_t& b) { b ^= 0x01; });
  auto engine = Prepared(package);
  Run(*engine);
  EXPECT_EQ(engine->StatusText, "File corrupt");
  EXPECT_EQ(engine->Failed, 1);
}

TEST_F(Engine, EncryptedPackagesNeedTheirKey) {
  std::vector<FileSpec> files = {{"", "secret.bin", Bytes(100000, 9)}};
  fs::path package = Build(files, true, "open sesame");

  auto without = Prepared(package);
  Run(*without);
  EXPECT_EQ(without->StatusText, "The install package is encrypted and no password was given.");
  EXPECT_EQ(without->Failed, 1);
  EXPECT_EQ(wizard_.doneCalls, 1);
  EXPECT_FALSE(fs::exists(Dest() / "secret.bin")) << "nothing is written";

  wizard_ = Wizard{};
  auto wrong = Prepared(package);
  wrong->Cipher = std::make_unique<CipherContext>();
  ASSERT_TRUE(KeyCipherContext(*wrong->Cipher, "open sesame!"));
  Run(*wrong);
  EXPECT_EQ(wrong->StatusText, "The password does not match the install package.");
  EXPECT_FALSE(fs::exists(Dest() / "secret.bin"));

  wizard_ = Wizard{};
  auto keyed = Prepared(package);
  keyed->Cipher = std::make_unique<CipherContext>();
  ASSERT_TRUE(KeyCipherContext(*keyed->Cipher, "open sesame"));
  Run(*keyed);
  EXPECT_EQ(keyed->Failed, 0);
  EXPECT_EQ(ReadAll(Dest() / "secret.bin"), files[0].content);
}

TEST_F(Engine, UninstallerCopyOfSeveralPasses) {
  stub_ = Bytes(283136, 10);  // four whole passes and one of 20,992 bytes
  auto engine = Prepared(Build({}));
  WriteAll(uninstaller_, Bytes(500000, 12));  // an older, longer copy is replaced
  Run(*engine);
  EXPECT_EQ(ReadAll(uninstaller_), stub_);
}

// Every installed product relies on the one uninstaller: a copy that cannot be completed leaves
// the earlier one as it was, and no temporary file beside it; the run fails and is undone.
TEST_F(Engine, AFailedUninstallerCopyKeepsTheEarlierOne) {
  fs::path package = Build({});
  const std::vector<uint8_t> earlier = Bytes(40000, 13);
  const struct {
    const char* what;
    uint32_t archiveOffset;
  } cases[] = {{"more program than the file holds", uint32_t(fs::file_size(package) + 1000)},
               {"no program part", 0},
               {"a negative program part", 0x80000000u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(uninstaller_, earlier);
    fs::remove_all(Dest());
    wizard_ = Wizard{};
    auto engine = Prepared(package);
    info_.ArchiveOffset = c.archiveOffset;
    Run(*engine);
    EXPECT_EQ(ReadAll(uninstaller_), earlier);
    EXPECT_EQ(wizard_.progress, (std::vector<int32_t>{90, 95}));
    EXPECT_EQ(wizard_.failedWhenDone, 1);
    EXPECT_FALSE(fs::exists(Dest() / FileListNameFor("Engine Test"))) << "undone";
  }
  for (const auto& entry : fs::directory_iterator(GetWindowsDir()))
    EXPECT_NE(entry.path().filename().string().rfind("kst", 0), 0u) << entry.path();
}

// A first install whose uninstaller cannot be written (a folder in its place) fails and is undone:
// without it the product could never be removed.
TEST_F(Engine, AnUninstallerThatCannotBeWrittenFailsTheRun) {
  fs::remove(uninstaller_);
  fs::create_directories(uninstaller_);  // a folder where the uninstaller would go
  auto engine = Prepared(Build(FiveFiles()));
  Run(*engine);
  EXPECT_EQ(wizard_.progress.back(), 95);
  EXPECT_EQ(wizard_.doneCalls, 1);
  EXPECT_EQ(wizard_.failedWhenDone, 1);
  EXPECT_FALSE(fs::exists(Dest())) << "undone";
  EXPECT_TRUE(fs::is_directory(uninstaller_));
  RemoveDirectoryA(uninstaller_.c_str());
}

TEST_F(Engine, PrepareRefusesDirectoriesAndHeadersPastTheFile) {
  fs::path package = Build(FiveFiles());
  const int64_t tail = EntryPosition(package, 5);  // one past the last entry: the tail
  Patch<TDirectoryTail>(package, tail, [](TDirectoryTail& t) { t.FileCount = 0x7FFFFFFF; });
  auto engine = Prepared(package);
  EXPECT_FALSE(prepared_);
  EXPECT_EQ(engine->Ready, 0);
  EXPECT_TRUE(engine->Reader.Entries.empty());

  Patch<TDirectoryTail>(package, tail, [](TDirectoryTail& t) { t.FileCount = 5; });
  const int64_t size = int64_t(fs::file_size(package));
  Patch<TInstallInfo>(package, size - int64_t(sizeof(TInstallInfo)), [size](TInstallInfo& info) {
    info.ArchiveOffset = uint32_t(size - 100);  // the header runs past the end
  });
  tinstallengine shifted(info_, texts_, &wizard_);
  shifted.PackagePath = package.string();
  EXPECT_FALSE(shifted.Prepare());
  EXPECT_EQ(shifted.Ready, 0);
}

// ---------------------------------------------------------------------------------------------
// A failed or cancelled run leaves the machine as it found it.

constexpr char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr char kUninstallKey[] = "software\\microsoft\\windows\\currentversion\\uninstall\\Engine Test";

std::vector<FileSpec> SixFiles() {
  return {{"", "a.bin", Bytes(5000, 31)},          {"\\docs", "b.txt", Bytes(304, 32)},
          {"", "c.bin", Bytes(70000, 33)},         {"\\new", "d.bin", Bytes(2000, 34)},
          {"", "e.bin", Bytes(104, 35)},           {"", "f.bin", Bytes(800, 36)}};
}

std::string TextOf(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  return {bytes.begin(), bytes.end()};
}

// No temporary file of the run is left anywhere below folder.
void ExpectNoTemporaryFiles(const fs::path& folder) {
  if (!fs::exists(folder)) return;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.rfind("kst", 0) == 0 && entry.path().extension() == ".tmp") << entry.path();
  }
}

// Over an earlier installation of the same files and a file of the user's, the fourth of six
// files fails its check: the earlier files come back byte for byte, the new ones and the new
// folder are gone, the user's file stays.
TEST_F(Engine, AFailedRunPutsTheEarlierInstallationBack) {
  fs::path package = Build(SixFiles(), false);
  Patch<uint8_t>(package, FirstBlockPosition(package, 3) + 12 + 10, [](uint8_t& b) { b ^= 0x40; });
  const std::vector<uint8_t> oldA = Bytes(4000, 41), oldB = Bytes(200, 42), mine = Bytes(50, 43);
  WriteAll(Dest() / "a.bin", oldA);
  WriteAll(Dest() / "docs" / "b.txt", oldB);
  WriteAll(Dest() / "mine.txt", mine);
  SetFileAttributesA((Dest() / "a.bin").string().c_str(), FILE_ATTRIBUTE_READONLY);

  auto engine = Prepared(package);
  Run(*engine);
  EXPECT_EQ(engine->StatusText, "File corrupt");
  EXPECT_EQ(wizard_.failedWhenDone, 1);
  EXPECT_EQ(ReadAll(Dest() / "a.bin"), oldA);
  EXPECT_NE(GetFileAttributesA((Dest() / "a.bin").string().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(ReadAll(Dest() / "docs" / "b.txt"), oldB);
  EXPECT_EQ(ReadAll(Dest() / "mine.txt"), mine);
  EXPECT_FALSE(fs::exists(Dest() / "c.bin"));
  EXPECT_FALSE(fs::exists(Dest() / "new")) << "the folder the run made";
  ExpectNoTemporaryFiles(Dest());
  EXPECT_FALSE(fs::exists(uninstaller_));
  SetFileAttributesA((Dest() / "a.bin").string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A cancel during the finishing phase: each step looks for it, and whatever the phase wrote is
// undone: the earlier uninstaller and the earlier record values come back, the new uninstall
// entry, list, shortcuts, group and files go.
TEST_F(Engine, ACancelDuringTheFinishingPhaseUndoesIt) {
  const std::string appPaths = kAppPaths + std::string("a.bin");
  const std::string group = WithBackslash(GetCommonStartMenu().value) + "Programs\\Engine Test";
  const std::string desktopLink = WithBackslash(GetDesktopFolder().value) + "Engine Test.lnk";
  fs::path package = Build(SixFiles());
  const std::vector<uint8_t> earlier = Bytes(30000, 44);
  for (int32_t at : {90, 95, 100}) {
    SCOPED_TRACE(at);
    fs::remove_all(Dest());
    fs::remove_all(group);  // left by the other tests' installations
    fs::remove(desktopLink);
    WriteAll(uninstaller_, earlier);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, appPaths);
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, appPaths.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr), ERROR_SUCCESS);
    const char earlierPath[] = "D:\\Earlier";
    RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(earlierPath), sizeof earlierPath);
    RegCloseKey(key);

    wizard_ = Wizard{};
    auto engine = Prepared(package);
    wizard_.onProgress = [&](int32_t value) {
      if (value == at) engine->Terminate();
    };
    Run(*engine);
    EXPECT_EQ(wizard_.doneCalls, 1);
    EXPECT_EQ(ReadAll(uninstaller_), earlier);
    EXPECT_EQ(ReadLocalMachineString(appPaths, "Path", "absent").value, "D:\\Earlier");
    EXPECT_EQ(ReadLocalMachineString(appPaths, "Files", "absent").value, "absent");
    EXPECT_EQ(ReadLocalMachineString(appPaths, "Displayname", "absent").value, "absent");
    EXPECT_EQ(ReadLocalMachineString(kUninstallKey, "DisplayName", "absent").value, "absent");
    EXPECT_FALSE(fs::exists(group));
    EXPECT_FALSE(fs::exists(desktopLink));
    EXPECT_FALSE(fs::exists(Dest()));
    ExpectNoTemporaryFiles(GetWindowsDir());
  }
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, appPaths);
}

// A system folder the registry cannot give (here the desktop's, stored as a number) fails the
// finishing phase with the reason, and the run is undone like any failed one.
TEST_F(Engine, AnUnreadableDesktopFolderFailsTheRunAndUndoesIt) {
  const char shellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::string desktop = GetDesktopFolder().value;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, shellFolders, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  const DWORD number = 1;
  RegSetValueExA(key, "Desktop", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  auto engine = Prepared(Build(FiveFiles()));
  Run(*engine);
  RegSetValueExA(key, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(desktop.c_str()), DWORD(desktop.size() + 1));
  RegCloseKey(key);
  EXPECT_EQ(engine->Failed, 1);
  EXPECT_EQ(engine->StatusText, "Invalid data type for 'Desktop'");
  EXPECT_EQ(wizard_.failedWhenDone, 1);
  EXPECT_FALSE(fs::exists(Dest()));
  EXPECT_EQ(ReadLocalMachineString(kUninstallKey, "DisplayName", "absent").value, "absent");
}

// The installation lists what it made in its folder. Installing this product again there (an
// upgrade: the record names it in this folder) removes the earlier version's files that the new
// one does not carry, and the folders that leaves empty.
TEST_F(Engine, TheListOfInstalledFilesNamesWhatTheRunMade) {
  auto first = Prepared(Build({{"", "a.bin", Bytes(10, 51)}, {"\\docs\\deep", "b.txt", Bytes(10, 52)}}));
  Run(*first);
  ASSERT_EQ(first->Failed, 0);
  EXPECT_EQ(ReadLocalMachineString(kAppPaths + std::string("a.bin"), "Files", "").value, FileListNameFor("Engine Test"));
  InstalledFiles list;
  ASSERT_TRUE(ParseFileList(TextOf(Dest() / FileListNameFor("Engine Test")), Dest().string(), list));
  EXPECT_EQ(list.files, (std::vector<std::string>{"a.bin", "docs\\deep\\b.txt"}));
  EXPECT_EQ(list.folders, (std::vector<std::string>{".", "docs", "docs\\deep"}));

  wizard_ = Wizard{};
  auto second = Prepared(Build({{"", "a.bin", Bytes(10, 53)}, {"", "c.bin", Bytes(10, 54)}}));
  Run(*second);
  ASSERT_EQ(second->Failed, 0);
  ASSERT_TRUE(ParseFileList(TextOf(Dest() / FileListNameFor("Engine Test")), Dest().string(), list));
  EXPECT_EQ(list.files, (std::vector<std::string>{"a.bin", "c.bin"}));
  EXPECT_FALSE(fs::exists(Dest() / "docs"));
  EXPECT_TRUE(wizard_.questions.empty());

  // What is gone by now is no longer listed, nor removed: a file deleted by hand.
  fs::remove(Dest() / "c.bin");
  wizard_ = Wizard{};
  auto third = Prepared(Build({{"", "a.bin", Bytes(10, 53)}}));
  Run(*third);
  ASSERT_EQ(third->Failed, 0);
  ASSERT_TRUE(ParseFileList(TextOf(Dest() / FileListNameFor("Engine Test")), Dest().string(), list));
  EXPECT_EQ(list.files, (std::vector<std::string>{"a.bin"}));
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kAppPaths + std::string("a.bin"));
}

// The run needs the full path of its folder: the record and the uninstaller rely on it.
TEST_F(Engine, ADestinationThatIsNotAFullPathIsRefused) {
  fs::path package = Build({{"", "a.bin", Bytes(10, 55)}});
  for (const char* folder : {"", "relapp", "C:relapp", "\\relapp", "C:\\kestrin-engine\\..\\x", "C:\\a<b"}) {
    SCOPED_TRACE(folder);
    wizard_ = Wizard{};
    auto engine = Prepared(package);
    engine->InstallDir = folder;
    Run(*engine);
    EXPECT_EQ(engine->StatusText, "The destination folder is not a full, valid path.");
    EXPECT_EQ(wizard_.failedWhenDone, 1);
    EXPECT_FALSE(fs::exists(uninstaller_));
    EXPECT_FALSE(fs::exists("relapp"));
  }
}

// A path longer than Windows takes would be cut short and name another file: two names that share
// their first 259 characters must not end in one file.
TEST_F(Engine, NamesTooLongForAPathAreRefused) {
  fs::path package = Build({{"", "a.bin", Bytes(10, 56)}, {"", "b.bin", Bytes(10, 57)}});
  const std::string stem(259 - Dest().string().size() - 1, 'n');
  Patch<TFileEntry>(package, EntryPosition(package, 0), [&](TFileEntry& e) { WriteShortString(e.FileName, stem + "1"); });
  Patch<TFileEntry>(package, EntryPosition(package, 1), [&](TFileEntry& e) { WriteShortString(e.FileName, stem + "2"); });
  auto engine = Prepared(package);
  for (int32_t index : {0, 1}) {
    EXPECT_FALSE(engine->ExtractFile(index));
    EXPECT_EQ(engine->StatusText, "Unable to create file");
  }
  EXPECT_FALSE(fs::exists(Dest() / stem));
}

TEST_F(Engine, ADataOffsetBeyondThePackageFailsTheFile) {
  fs::path package = Build({{"", "a.bin", Bytes(10, 58)}});
  Patch<TFileEntry>(package, EntryPosition(package, 0), [](TFileEntry& e) { e.DataOffset = 0x7FFFFFFFFFFFFFF0ull; });
  auto engine = Prepared(package);
  EXPECT_FALSE(engine->ExtractFile(0));
  EXPECT_EQ(engine->StatusText, "Could not read from VKF file. Perhaps another file is writing to it?");
  EXPECT_FALSE(fs::exists(Dest() / "a.bin"));
}

}  // namespace
}  // namespace kestrin

namespace kestrin {
namespace {

// A run that ends without Commit or Rollback, as a killed one does, leaves its journal on disk;
// the next run's recovery rolls it back, and says so: the earlier file and the earlier registry
// value come back, the new file, the folders the run made and its temporary files go, and with
// them the journal and the product's key.
TEST(Journal, AKilledRunIsRolledBackFromItsJournalOnDisk) {
  const fs::path root = "C:\\kestrin-journal-unit";
  const std::string product = "Journal Unit";
  const std::string keyPath = std::string(::kestrin::kUninstallKey) + product;  // a key of its record
  const std::string journalKey = "Software\\Kestrin\\Journals\\" + product;
  fs::remove_all(root);
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, keyPath);
  const fs::path folder = root / "Product";
  WriteAll(folder / "keep.txt", {'o', 'l', 'd'});
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | RegistryView, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "value", 0, REG_SZ, reinterpret_cast<const BYTE*>("old"), 4);

  std::string temp;
  {
    InstallJournal journal;
    ASSERT_TRUE(journal.Begin(product, folder.string()));
    const auto place = [&](const std::string& name, const std::vector<uint8_t>& content) {
      PackageFileHandle file;
      const std::string written = journal.CreateTempFile(folder.string(), file);
      ASSERT_FALSE(written.empty());
      ASSERT_TRUE(WriteBlock(file, content.data(), int32_t(content.size())));
      CloseQuiet(file);
      ASSERT_TRUE(journal.PlaceFile(written, (folder / name).string()));
    };
    place("keep.txt", {'n', 'e', 'w'});
    ASSERT_TRUE(journal.ForceFolder((folder / "sub" / "deeper").string()));
    place("sub\\deeper\\new.txt", {'n'});
    ASSERT_TRUE(journal.SaveRegistryValue(HKEY_LOCAL_MACHINE, keyPath, "value"));
    RegSetValueExA(key, "value", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4);
    ASSERT_TRUE(journal.SaveRegistryValue(HKEY_LOCAL_MACHINE, keyPath, "added"));
    RegSetValueExA(key, "added", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
    PackageFileHandle file;
    temp = journal.CreateTempFile(folder.string(), file);  // a file being written when the run ends
    ASSERT_FALSE(temp.empty());
    CloseQuiet(file);
    ASSERT_TRUE(fs::exists(folder / kJournalName));
    // Ending here, the journal object goes without a word.
  }
  ASSERT_TRUE(fs::exists(folder / kJournalName));
  // A note that names a place outside what a run of ours writes (the file may be open to users
  // who may write the folder) is not acted on.
  const fs::path outside = root / "outside.txt";
  WriteAll(outside, {'u'});
  {
    std::ofstream journalFile(folder / kJournalName, std::ios::binary | std::ios::app);
    journalFile << "N " << outside.string() << "\t\t\r\nN " << (folder / ".." / "outside.txt").string() << "\t\t\r\n";
  }

  KeepInstallLog((root / "recovery.log").string());
  static_cast<void>(OpenInstallLogOutside({}, folder.string(), "", ""));
  EXPECT_TRUE(RecoverUnfinishedRun(product));
  CloseInstallLog();
  const std::vector<uint8_t> logBytes = ReadAll(root / "recovery.log");
  const std::string logText(logBytes.begin(), logBytes.end());
  EXPECT_NE(logText.find("rolling it back"), std::string::npos) << logText;
  EXPECT_NE(logText.find("Not acted on, a note of the journal names another place: N " + outside.string()),
            std::string::npos) << logText;
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(ReadAll(folder / "keep.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(fs::exists(folder / "sub"));
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(folder / kJournalName));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});
  char value[8] = {};
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "value", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, "old") << logText;
  EXPECT_NE(RegQueryValueExA(key, "added", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY journalKeyHandle = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, journalKey.c_str(), 0, KEY_READ | RegistryView, &journalKeyHandle),
            ERROR_SUCCESS);
  // Nothing is left to recover.
  EXPECT_FALSE(RecoverUnfinishedRun(product));
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, keyPath);
  fs::remove_all(root);
}

}  // namespace
}  // namespace kestrin
