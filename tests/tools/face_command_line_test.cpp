// kestrin-pack with the product's face and --winget-manifest, run as a user runs it: the setup
// file's resources and extension record, the manifest read by a YAML parser (Debian's python3-yaml)
// and its hash against Python's, reproducible output, and the project file's new fields refused
// with messages that name them.
#include <gtest/gtest.h>

#include <map>

#include "package/extension_record.h"
#include "tests/support/tiny_program.h"
#include "tests/tools/tool_test_support.h"
#include "tools/package_examiner.h"
#include "tools/pe_resources.h"

namespace kestrin::test {
namespace {

const std::string kPublisher = "Ex\xC3\xA4mple \"Q\" Ltd \\ Co";  // quotes and a backslash for YAML

class FaceCommandLine : public ScratchTest {
 protected:
  // The picture lies beside the project file and outside dist, so it is not one of the product's
  // own files. It has an effect only where a project names it, as Face does.
  void SetUp() override {
    ScratchTest::SetUp();
    WriteBytes(root_ / "project" / "dist" / "app.exe", SampleData(5000, 1));
    WriteBytes(root_ / "stub.exe", TinyProgram());
    // The wizard's own picture, as a product might bring it.
    fs::copy_file(fs::path(KESTRIN_SOURCE_DIR) / "app" / "side_picture.bmp", root_ / "project" / "side.bmp");
  }

  // product continues the [product] table and rest follows the [package] table, so rest must open
  // with a table header of its own, or its keys would count as [package] keys. Both have to end
  // with a line break.
  void WriteProject(const std::string& product, const std::string& rest = "") {
    WriteText(root_ / "project" / "kestrin.toml",
              "[product]\nname = \"Example Editor\"\nmain_exe = \"app.exe\"\n" + product + "[package]\nsource = \"dist\"\n" +
                  rest);
  }

  // The publisher stands in single quotes, a TOML literal string, where backslash and double
  // quotes mean themselves. kPublisher must therefore hold no single quote.
  std::string Face() const {
    return "version = \"2.1-beta\"\npublisher = '" + kPublisher +
           "'\nurl = \"https://example.com/editor\"\nsupport_url = \"https://example.com/help\"\n"
           "copyright = \"(c) 2025 Example\"\nside_picture = \"side.bmp\"\n";
  }

  // environment is put directly before the command, so it must end with a blank, as in
  // "SOURCE_DATE_EPOCH=1700000000 ".
  RunResult Pack(const std::string& options, const std::string& environment = "") {
    return RunCommand(environment + Quote(kPackTool) + " " + Quote(root_ / "project" / "kestrin.toml") + " --stub " +
                      Quote(root_ / "stub.exe") + " -o " + Quote(root_ / "setup.exe") + " " + options);
  }
};

TEST_F(FaceCommandLine, SetupFileCarriesTheFaceAndTheRecord) {
  WriteProject(Face());
  RunResult pack = Pack("-q");
  ASSERT_EQ(pack.Status, 0) << pack.Output;
  // The archive starts where the setup program ends, so this offset is also the program's length,
  // and the bytes before it are what the resource reader gets.
  const std::size_t program = PackageExaminer(root_ / "setup.exe").Info().ArchiveOffset;
  const std::vector<uint8_t> file = ReadBytes(root_ / "setup.exe");
  std::map<std::string, std::size_t> kinds;
  for (const Resource& r : ReadResources({file.begin(), file.begin() + program})) ++kinds[r.Type.Text()];
  // 2, 16 and 24 are the Windows resource types for a bitmap, the version record and the
  // application manifest. Comparing whole maps also catches a second one of a kind or a type that
  // should not be there.
  EXPECT_EQ(kinds, (std::map<std::string, std::size_t>{{"#2", 1}, {"#16", 1}, {"#24", 1}}));

  std::string_view text;
  TInstallInfo info = PackageExaminer(root_ / "setup.exe").Info();  // the text lies in it
  ASSERT_TRUE(ReadExtensionRecord(info, text));
  // The project's own entries first; then where the translations lie (every built-in language).
  const std::string own = "publisher=" + kPublisher + "\nurl=https://example.com/editor\nsupport_url=https://example.com/help\n";
  EXPECT_EQ(text.substr(0, own.size()), own);
  // 13 is the length of "translations=". Only the key is checked, because its value depends on the
  // languages built in.
  EXPECT_EQ(text.substr(own.size(), 13), "translations=");
  RunResult shown = RunCommand(Quote(kExtractTool) + " -i " + Quote(root_ / "setup.exe"));
  EXPECT_EQ(shown.Status, 0) << shown.Output;
  // The record holds key=value, and the listing shows the same pairs in the same order with blanks
  // around the sign.
  EXPECT_NE(shown.Output.find("Extension:         publisher = " + kPublisher + "\n"
                             "Extension:         url = https://example.com/editor\n"
                             "Extension:         support_url = https://example.com/help\n"),
            std::string::npos)
      << shown.Output;

  // Without the settings (and English alone) the package holds no record, and -i shows none.
  WriteProject("languages = []\n");
  ASSERT_EQ(Pack("-q").Status, 0);
  // text still looks into info, so after this assignment it must be read anew before it is used.
  info = PackageExaminer(root_ / "setup.exe").Info();
  // A package without a record is no failure: the call still returns true and gives empty text.
  ASSERT_TRUE(ReadExtensionRecord(info, text));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(RunCommand(Quote(kExtractTool) + " -i " + Quote(root_ / "setup.exe")).Output.find("Extension:"),
            std::string::npos);
}

// architecture = "x64": the record's key (written only then), the listing, and the winget
// manifest's Architecture, which is the product's and no longer the 32-bit stub's.
TEST_F(FaceCommandLine, X64ProductReachesTheRecordTheListingAndTheManifest) {
  // With the version and publisher set in the loop, these two fields complete what a winget
  // manifest asks of a project; the refusal test at the end leaves them out one by one.
  const std::string wingetTable = "[winget]\nlicense = \"MIT\"\nshort_description = \"An editor\"\n";
  const std::string winget = " --winget-manifest " + Quote(root_ / "manifest") +
                             " --winget-id Example.Editor --winget-url https://example.com/s.exe";
  const struct {
    const char* Setting;
    const char* Record;        // the extension record's text
    const char* Architecture;  // the winget installer's
  } cases[] = {
      {"architecture = \"x64\"\n", "architecture=x64\n", "x64"},
      {"architecture = \"x86\"\n", "", "x86"},
      {"", "", "x86"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    // An empty language list keeps the translations entry out of the record, so its text can be
    // compared as a whole: the publisher line plus at most the architecture.
    WriteProject(std::string(c.Setting) + "version = \"1.0\"\npublisher = \"Example\"\nlanguages = []\n", wingetTable);
    const RunResult pack = Pack("-q" + winget);
    ASSERT_EQ(pack.Status, 0) << pack.Output;
    std::string_view text;
    const TInstallInfo info = PackageExaminer(root_ / "setup.exe").Info();
    ASSERT_TRUE(ReadExtensionRecord(info, text));
    EXPECT_EQ(text, "publisher=Example\n" + std::string(c.Record));
    const RunResult shown = RunCommand(Quote(kExtractTool) + " -i " + Quote(root_ / "setup.exe"));
    // *c.Record != 0 is true when the expected record text is not empty, so the listing must show
    // the line exactly when the record holds the key. "x86" spelled out has to behave like no
    // setting at all.
    EXPECT_EQ(shown.Output.find("Extension:         architecture = x64\n") != std::string::npos, *c.Record != 0)
        << shown.Output;
    const std::vector<uint8_t> bytes = ReadBytes(root_ / "manifest" / "Example.Editor.installer.yaml");
    const std::string manifest(bytes.begin(), bytes.end());
    // Tying the line to the "Installers:" heading makes sure the value belongs to the first
    // installer entry.
    EXPECT_NE(manifest.find("Installers:\n- Architecture: " + std::string(c.Architecture) + "\n"), std::string::npos)
        << manifest;
  }
}

// scope: the record's key (written only for "user" and "ask"), the listing, and the winget
// manifest: a fixed scope is the manifest's, elevating itself only for all users; "ask" gives one
// installer for each scope with the switch that chooses it.
TEST_F(FaceCommandLine, ScopeReachesTheRecordTheListingAndTheManifest) {
  const std::string wingetTable = "[winget]\nlicense = \"MIT\"\nshort_description = \"An editor\"\n";
  const std::string winget = " --winget-manifest " + Quote(root_ / "manifest") +
                             " --winget-id Example.Editor --winget-url https://example.com/s.exe";
  const struct {
    const char* Setting;
    const char* Record;  // the extension record's text
    // A leading line break in "\nScope:" asks for the key at the start of a line, which is the
    // manifest's top level. Under "ask" the key appears indented inside each installer, so there
    // the top-level form must be missing. The "ask" text that runs from /CURRENTUSER into the next
    // entry also fixes the order, user before machine, and ties the switch to the user installer.
    std::vector<std::string> Manifest;  // lines the installer manifest holds
    std::vector<std::string> NotInManifest;
  } cases[] = {
      {"", "", {"\nScope: machine\n", "\nElevationRequirement: elevatesSelf\n"}, {"Custom:"}},
      {"scope = \"machine\"\n", "", {"\nScope: machine\n", "\nElevationRequirement: elevatesSelf\n"}, {"Custom:"}},
      {"scope = \"user\"\n", "scope=user\n", {"\nScope: user\n"}, {"ElevationRequirement", "Custom:"}},
      {"scope = \"ask\"\n",
       "scope=ask\n",
       {"Installers:\n- Architecture: x86\n  Scope: user\n", "    Custom: /CURRENTUSER\n- Architecture: x86\n  Scope: machine\n"
                                                               "  ElevationRequirement: elevatesSelf\n",
        "    Custom: /ALLUSERS\n"},
       {"\nScope:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    WriteProject(std::string(c.Setting) + "version = \"1.0\"\npublisher = \"Example\"\nlanguages = []\n", wingetTable);
    // Every case packs to the same setup.exe and manifest folder, so the pack must have succeeded
    // before either is read, or the files of the case before would be judged.
    const RunResult pack = Pack("-q" + winget);
    ASSERT_EQ(pack.Status, 0) << pack.Output;
    std::string_view text;
    const TInstallInfo info = PackageExaminer(root_ / "setup.exe").Info();
    ASSERT_TRUE(ReadExtensionRecord(info, text));
    EXPECT_EQ(text, "publisher=Example\n" + std::string(c.Record));
    const RunResult shown = RunCommand(Quote(kExtractTool) + " -i " + Quote(root_ / "setup.exe"));
    // True for "user" and "ask" only; the default and an explicit "machine" leave neither a record
    // key nor a listed line.
    EXPECT_EQ(shown.Output.find("Extension:         scope = ") != std::string::npos, *c.Record != 0) << shown.Output;
    const std::vector<uint8_t> bytes = ReadBytes(root_ / "manifest" / "Example.Editor.installer.yaml");
    const std::string manifest(bytes.begin(), bytes.end());
    for (const std::string& line : c.Manifest) EXPECT_NE(manifest.find(line), std::string::npos) << line << manifest;
    for (const std::string& line : c.NotInManifest) EXPECT_EQ(manifest.find(line), std::string::npos) << line << manifest;
  }
}

// Covers what the plain project elsewhere does not have: the picture, the version texts and the
// extension record have to come out alike with one thread and with two.
TEST_F(FaceCommandLine, OutputWithTheFaceIsReproducible) {
  WriteProject(Face());
  const std::string epoch = "SOURCE_DATE_EPOCH=1700000000 ";
  ASSERT_EQ(Pack("-q -j 1", epoch).Status, 0);
  // The second build writes to the same path, so the first result is kept in memory.
  const std::vector<uint8_t> first = ReadBytes(root_ / "setup.exe");
  ASSERT_EQ(Pack("-q -j 2", epoch).Status, 0);
  EXPECT_EQ(ReadBytes(root_ / "setup.exe"), first);
}

TEST_F(FaceCommandLine, WingetManifestParsesAndNamesTheFile) {
  const fs::path python = KESTRIN_PYTHON3;
  // The path may be empty, and it is tested first so that no command is run without a program
  // name. A Python without the yaml module skips the test too, rather than failing it.
  if (python.empty() || RunCommand(Quote(python) + " -c 'import yaml'").Status != 0)
    GTEST_SKIP() << "needs Debian's python3 with python3-yaml (scripts/deps.sh installs it)";
  WriteProject(Face(), "[winget]\nlicense = \"Proprietary\"\nshort_description = \"Edits examples\"\n");
  RunResult pack = Pack("-q --winget-manifest " + Quote(root_ / "manifest") +
                        " --winget-id Example.Editor --winget-url https://example.com/dl/setup.exe");
  ASSERT_EQ(pack.Status, 0) << pack.Output;
  // Every field the test looks at, one "name=value" line each, as the YAML parser reads them.
  const std::string script =
      "import hashlib, sys, yaml\n"
      "d = sys.argv[1]\n"
      "v = yaml.safe_load(open(d + '/Example.Editor.yaml', encoding='utf-8'))\n"
      "i = yaml.safe_load(open(d + '/Example.Editor.installer.yaml', encoding='utf-8'))\n"
      "l = yaml.safe_load(open(d + '/Example.Editor.locale.en-US.yaml', encoding='utf-8'))\n"
      "for m, t in ((v, 'version'), (i, 'installer'), (l, 'defaultLocale')):\n"
      "  assert m['ManifestType'] == t and m['ManifestVersion'] == '1.10.0', m\n"
      "  assert m['PackageIdentifier'] == 'Example.Editor' and m['PackageVersion'] == '2.1-beta', m\n"
      "e = i['Installers'][0]\n"
      "a = i['AppsAndFeaturesEntries'][0]\n"
      "out = dict(DefaultLocale=v['DefaultLocale'], InstallerType=i['InstallerType'], Scope=i['Scope'],\n"
      "  ProductCode=i['ProductCode'], Architecture=e['Architecture'], InstallerUrl=e['InstallerUrl'],\n"
      "  Sha256Matches=e['InstallerSha256'] == hashlib.sha256(open(sys.argv[2], 'rb').read()).hexdigest().upper(),\n"
      "  Codes=','.join('%d:%s' % (c['InstallerReturnCode'], c['ReturnResponse']) for c in i['ExpectedReturnCodes']),\n"
      "  Log=i['InstallerSwitches']['Log'], ArpName=a['DisplayName'], ArpPublisher=a['Publisher'],\n"
      "  ArpVersion=a['DisplayVersion'], ArpCode=a['ProductCode'], Publisher=l['Publisher'], Name=l['PackageName'],\n"
      "  License=l['License'], Description=l['ShortDescription'], Url=l['PackageUrl'], Help=l['PublisherSupportUrl'])\n"
      "for k in sorted(out): sys.stdout.buffer.write(('%s=%s\\n' % (k, out[k])).encode('utf-8'))\n";
  // Run from a file, the script needs no quoting for the shell, which its own quotes would make
  // awkward.
  WriteText(root_ / "read.py", script);
  RunResult read = RunCommand(Quote(python) + " " + Quote(root_ / "read.py") + " " + Quote(root_ / "manifest") + " " +
                              Quote(root_ / "setup.exe"));
  // A failed assert in the script ends Python with a status other than 0, and its message then
  // appears in this output.
  ASSERT_EQ(read.Status, 0) << read.Output;
  // Codes lists the return codes in the manifest's own order. The product's name serves as
  // ProductCode in both places, and the version keeps its "-beta" ending.
  EXPECT_EQ(read.Output,
            "Architecture=x86\n"
            "ArpCode=Example Editor\n"
            "ArpName=Example Editor\n"
            "ArpPublisher=" + kPublisher + "\n"
            "ArpVersion=2.1-beta\n"
            "Codes=1:cancelledByUser,3:contactSupport,4:invalidParameter,5:blockedByPolicy,7:installInProgress,8:downgrade,9:packageInUse,"
            "3010:rebootRequiredToFinish\n"
            "DefaultLocale=en-US\n"
            "Description=Edits examples\n"
            "Help=https://example.com/help\n"
            "InstallerType=nullsoft\n"
            "InstallerUrl=https://example.com/dl/setup.exe\n"
            "License=Proprietary\n"
            "Log=/LOG=\"<LOGPATH>\"\n"
            "Name=Example Editor\n"
            "ProductCode=Example Editor\n"
            "Publisher=" + kPublisher + "\n"
            "Scope=machine\n"
            "Sha256Matches=True\n"
            "Url=https://example.com/editor\n");
}

// Each refusal must name the field or option at fault, end in status 1 and leave no setup file.
TEST_F(FaceCommandLine, WrongSettingsAreRefusedByName) {
  const std::string winget = " --winget-manifest m --winget-id Example.Editor --winget-url https://example.com/s.exe";
  const std::string wingetTable = "[winget]\nlicense = \"MIT\"\nshort_description = \"An editor\"\n";
  const struct {
    const char* Case;
    // Product and Rest go to WriteProject, Options to Pack. Options is either empty or starts with
    // a blank, because it is joined directly to "-q".
    std::string Product, Rest, Options;
    const char* Said;
  } cases[] = {
      {"url not on the web", "url = \"ftp://example.com\"\n", "", "", "product.url: must be a web address beginning with http:// or https://"},
      {"url with blanks", "support_url = \"https://example.com/a b\"\n", "", "", "product.support_url: must not contain blanks"},
      {"publisher of two lines", "publisher = \"A\\nB\"\n", "", "", "product.publisher: must be one line"},
      {"copyright of two lines", "copyright = \"A\\tB\"\n", "", "", "product.copyright: must be one line"},
      {"links too long for the record", "url = \"https://example.com/" + std::string(400, 'a') +
                                            "\"\nsupport_url = \"https://example.com/" + std::string(400, 'b') + "\"\n",
       "", "", "together they take 858 bytes in the package, at most 756 fit"},
      {"architecture unknown", "architecture = \"arm64\"\n", "", "", "product.architecture: \"arm64\" is neither \"x86\" nor \"x64\""},
      {"scope unknown", "scope = \"everyone\"\n", "", "", "product.scope: \"everyone\" is none of \"machine\", \"user\" and \"ask\""},
      {"icon missing", "icon = \"none.ico\"\n", "", "", "product.icon: cannot read"},
      {"icon no icon", "icon = \"side.bmp\"\n", "", "", "product.icon: not an icon file"},
      {"picture no picture", "side_picture = \"dist/app.exe\"\n", "", "", "product.side_picture: cannot read the picture"},
      {"version of five numbers", "version = \"1.2.3.4.5\"\n", "", "", "product.version: \"1.2.3.4.5\" begins with more than four numbers"},
      {"unknown winget field", "", "[winget]\nlicence = \"MIT\"\n", "", "winget.licence: unknown field"},
      {"winget without a licence", "version = \"1.0\"\npublisher = \"Example\"\n", "", winget,
       "winget.license: a winget manifest needs the licence's name"},
      {"winget without a version", "publisher = \"Example\"\n", wingetTable, winget, "product.version: a winget manifest needs the version"},
      {"winget without a publisher", "version = \"1.0\"\n", wingetTable, winget, "product.publisher: a winget manifest needs the publisher"},
      {"winget id of one part", "version = \"1.0\"\npublisher = \"Example\"\n", wingetTable,
       " --winget-manifest m --winget-id Example --winget-url https://example.com/s.exe", "--winget-id: \"Example\" is not Publisher.Product"},
      {"winget address not on the web", "version = \"1.0\"\npublisher = \"Example\"\n", wingetTable,
       " --winget-manifest m --winget-id A.B --winget-url example.com/s.exe", "--winget-url: \"example.com/s.exe\" is not a web address"},
      {"winget without an id", "", "", " --winget-manifest m --winget-url https://example.com/s.exe", "--winget-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    WriteProject(c.Product, c.Rest);
    // Clears away any earlier setup file so that the last check speaks of this case alone;
    // removing a file that is not there is no error.
    fs::remove(root_ / "setup.exe");
    RunResult pack = Pack("-q" + c.Options);
    EXPECT_EQ(pack.Status, 1) << pack.Output;
    EXPECT_NE(pack.Output.find(c.Said), std::string::npos) << pack.Output;
    EXPECT_FALSE(fs::exists(root_ / "setup.exe"));
  }
}

}  // namespace
}  // namespace kestrin::test
