/*
 * Turns a project's settings and the facts of a finished setup file into the three YAML files of a
 * winget manifest. WingetArchitecture reads the processor out of a program's header bytes, giving
 * a name in the form WingetInput's Architecture takes. WriteWingetManifest first runs
 * CheckWingetInput, so a refused value throws before a folder or file is made. It then builds each
 * body as a string, passing free texts through Quoted, and hands it to WriteFile with the matching
 * schema name. Nothing is kept between calls.
 */
#include "tools/winget_manifest.h"

#include <fstream>

#include "package/package_text.h"
#include "tools/ansi_text.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

// Characters as the manifest schema counts them (code points).
std::size_t Characters(const std::string& text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the bytes that are not of that
  // form counts characters. "é" is the bytes C3 A9: C3 counts, A9 does not, which gives 1.
  for (char c : text) count += (uint8_t(c) & 0xC0) != 0x80;
  return count;
}

// Both bounds are allowed values, and the length is in characters, not bytes. The field name leads
// the message, so pass it as the user writes it in the project.
void CheckLength(const std::string& field, const std::string& text, std::size_t least, std::size_t most) {
  const std::size_t n = Characters(text);
  if (n < least || n > most)
    throw ProjectError(field + ": " + std::to_string(n) + " characters; a winget manifest takes " +
                       std::to_string(least) + " to " + std::to_string(most));
}

// The text as a double-quoted YAML string.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Inside a double-quoted YAML string a quote would end the text and a backslash would start an
    // escape, so both get a backslash in front. /LOG="<LOGPATH>" comes out as
    // "/LOG=\"<LOGPATH>\"".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The exit codes of the setup program (run/exit_codes.h) that winget has a response for.
struct ReturnCode {
  int code;
  const char* response;
};
// WriteWingetManifest walks the whole table, so a row added here reaches the installer manifest
// without further change. The numbers must stay equal to those the setup program exits with.
constexpr ReturnCode kReturnCodes[] = {
    {1, "cancelledByUser"},    // the user cancelled
    {3, "contactSupport"},     // the package is damaged: winget checked the hash, so the file published is
    {4, "invalidParameter"},   // the command line is refused
    {5, "blockedByPolicy"},    // run elevated, and still not allowed to write the record or the Windows folder
    {7, "installInProgress"},  // another setup or uninstall of the product is running
    {8, "downgrade"},          // a newer version is installed (/S without /ALLOWDOWNGRADE)
    {9, "packageInUse"},       // programs hold files to be replaced (/S without /CLOSEAPPLICATIONS)
    {3010, "rebootRequiredToFinish"},  // done; files in use are replaced when Windows restarts
};

void WriteFile(const fs::path& path, const std::string& schema, const std::string& body) {
  // Binary mode keeps the line ends as bare \n on Windows, and an earlier file of the same name is
  // replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "# yaml-language-server: $schema=https://aka.ms/winget-manifest." << schema << "." << kWingetManifestVersion
      << ".schema.json\n# Made by kestrin-pack with the setup file.\n\n"
      << body;
  // Closing flushes what is still buffered, so the test after it also catches a write that fails
  // only then, such as on a full disk. A file that could not be opened is caught by the same test.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + PathToUtf8(path));
}

}  // namespace

std::string WingetArchitecture(const std::vector<uint8_t>& program) {
  // The 64 bytes are the DOS header. This size test must come first: it covers the reads up to
  // 0x3F and keeps size() - 6 below from wrapping round.
  if (program.size() < 64 || program[0] != 'M' || program[1] != 'Z')
    throw ProjectError("the stub is no Windows program");
  // The offset of the PE header, stored little-endian. The top byte is widened before its shift,
  // since in an int a value of 0x80 or more would reach the sign bit.
  const std::size_t pe = program[0x3C] | program[0x3D] << 8 | program[0x3E] << 16 | std::size_t(program[0x3F]) << 24;
  // Six bytes are needed at the offset: the four of the signature and the two of the machine
  // field. With 64 bytes the largest offset accepted is 58, whose last read is byte 63.
  // Subtracting from the size avoids an overflow that pe + 6 could have.
  if (pe > program.size() - 6) throw ProjectError("the stub is no Windows program");
  // The machine field is little-endian too: the bytes 64 86 give 0x8664, so x64.
  switch (program[pe + 4] | program[pe + 5] << 8) {
    case 0x014C: return "x86";
    case 0x8664: return "x64";
    case 0xAA64: return "arm64";
  }
  throw ProjectError("the stub is built for a processor winget does not name");
}

// Stops at the first rule broken. Sha256 and Architecture are not looked at here and are later
// written unquoted as given, so the caller must supply them in the form winget expects.
void CheckWingetInput(const Project& project, const WingetInput& input) {
  // PackageIdentifier: two to eight parts of 1 to 32 characters joined by dots, none of them blanks,
  // control characters or \ / : * ? " < > |.
  const std::string& id = input.Identifier;
  const std::string idRule = "--winget-id: \"" + id + "\" is not Publisher.Product: two to eight parts of 1 to 32 "
                             "characters joined by dots, without blanks or \\ / : * ? \" < > |";
  std::size_t parts = 0, partLength = 0;
  // Runs one step past the last character so that the end closes the final part just as a dot
  // does. "A.B" closes two parts; "A..B", a trailing dot and an empty identifier each close a part
  // of length 0 and are refused.
  for (std::size_t k = 0; k <= id.size(); ++k) {
    if (k == id.size() || id[k] == '.') {
      if (partLength == 0 || partLength > 32) throw ProjectError(idRule);
      ++parts, partLength = 0;
      continue;
    }
    const uint8_t c = uint8_t(id[k]);
    if (c <= 0x20 || std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos) throw ProjectError(idRule);
    partLength += (c & 0xC0) != 0x80;
  }
  // The total needs its own limit, as eight parts of 32 characters with seven dots would reach
  // 263. The character counts mean something only for valid UTF-8, hence the last test.
  if (parts < 2 || parts > 8 || Characters(id) > 128 || !IsUtf8(id)) throw ProjectError(idRule);

  const std::string& url = input.InstallerUrl;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = char(std::tolower(uint8_t(c)));
  if (!(scheme.starts_with("https://") ? url.size() > 8 : scheme.starts_with("http://") && url.size() > 7) ||
      url.size() > 2048 || url.find_first_of(" \t\r\n") != std::string::npos)
    throw ProjectError("--winget-url: \"" + url + "\" is not a web address beginning with http:// or https://");

  // Tested apart from the length so that a missing value is reported as missing, not as "0
  // characters". The other required texts below follow the same pattern.
  if (project.Version.empty()) throw ProjectError("product.version: a winget manifest needs the version");
  CheckLength("product.version", project.Version, 1, 128);
  // Unlike the identifier, a version may hold blanks: the test is below 0x20, not up to it.
  for (char c : project.Version)
    if (uint8_t(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      throw ProjectError("product.version: a winget version holds none of \\ / : * ? \" < > |");
  if (project.Publisher.empty()) throw ProjectError("product.publisher: a winget manifest needs the publisher");
  CheckLength("product.publisher", project.Publisher, 2, 256);
  CheckLength("product.name", project.Name, 2, 256);
  if (project.WingetLicense.empty()) throw ProjectError("winget.license: a winget manifest needs the licence's name");
  CheckLength("winget.license", project.WingetLicense, 3, 512);
  if (project.WingetDescription.empty())
    throw ProjectError("winget.short_description: a winget manifest needs a short description");
  CheckLength("winget.short_description", project.WingetDescription, 3, 256);
  // Pointers are used so that the address tells which of the two fields to name in the message.
  for (const std::string* text : {&project.WingetLicense, &project.WingetDescription})
    for (char c : *text)
      if (uint8_t(c) < 0x20)
        throw ProjectError(std::string(text == &project.WingetLicense ? "winget.license" : "winget.short_description") +
                           ": must be one line without control characters");
}

std::vector<fs::path> WriteWingetManifest(const fs::path& folder, const Project& project, const WingetInput& input) {
  CheckWingetInput(project, input);
  std::error_code error;
  // A folder that exists already is no error, so the error code is tested and not the returned
  // bool.
  fs::create_directories(folder, error);
  if (error) throw std::runtime_error("cannot make the folder " + PathToUtf8(folder) + ": " + error.message());
  // The same two lines open all three files, which keeps their identifier and version equal.
  const std::string head = "PackageIdentifier: " + Quoted(input.Identifier) +
                           "\nPackageVersion: " + Quoted(project.Version) + "\n";
  const std::string tail = std::string("ManifestVersion: ") + kWingetManifestVersion + "\n";
  const fs::path version = folder / PathFromUtf8(input.Identifier + ".yaml");
  const fs::path installer = folder / PathFromUtf8(input.Identifier + ".installer.yaml");
  const fs::path locale = folder / PathFromUtf8(input.Identifier + ".locale.en-US.yaml");

  WriteFile(version, "version", head + "DefaultLocale: en-US\nManifestType: version\n" + tail);

  std::string codes;
  for (const ReturnCode& code : kReturnCodes)
    codes += "- InstallerReturnCode: " + std::to_string(code.code) + "\n  ReturnResponse: " + code.response + "\n";
  // The installed product's architecture: an x86 product's is the stub's, which may be x64 itself.
  const std::string architecture = project.Architecture == "x64" ? "x64" : input.Architecture;
  const std::string log = Quoted("/LOG=\"<LOGPATH>\"");
  // A fixed scope is the whole manifest's; "ask" gives one installer for each, chosen by its switch.
  auto entry = [&](const std::string& scope, const char* custom) {
    std::string text = "- Architecture: " + architecture + "\n";
    if (custom) text += "  Scope: " + scope + "\n";
    if (custom && scope == "machine") text += "  ElevationRequirement: elevatesSelf\n";
    text += "  InstallerUrl: " + Quoted(input.InstallerUrl) + "\n  InstallerSha256: " + input.Sha256 + "\n";
    if (custom) text += "  InstallerSwitches:\n    Log: " + log + "\n    Custom: " + custom + "\n";
    return text;
  };
  // "ask" yields a user and a machine entry with the same URL and hash, told apart by scope and
  // switch. Any other value is written as the Scope line unchanged, and "machine" adds the
  // elevation line there.
  const bool ask = project.Scope == "ask";
  const std::string installers =
      ask ? entry("user", "/CURRENTUSER") + entry("machine", "/ALLUSERS") : entry(project.Scope, nullptr);
  // Each fragment (head, codes, installers, tail) ends with its own newline, so the next key
  // starts a fresh line. Keep that when adding one.
  WriteFile(installer, "installer",
            head +
                "InstallerType: nullsoft\n" +
                (ask ? "" : "Scope: " + project.Scope + "\n") +
                "InstallModes:\n- interactive\n- silent\n"
                "InstallerSwitches:\n  Log: " + log + "\n"
                "UpgradeBehavior: install\n" +
                (project.Scope == "machine" ? "ElevationRequirement: elevatesSelf\n" : "") +
                "ProductCode: " + Quoted(project.Name) + "\n"
                "ExpectedReturnCodes:\n" + codes +
                "AppsAndFeaturesEntries:\n"
                "- DisplayName: " + Quoted(project.Name) + "\n"
                "  Publisher: " + Quoted(project.Publisher) + "\n"
                "  DisplayVersion: " + Quoted(project.Version) + "\n"
                "  ProductCode: " + Quoted(project.Name) + "\n"
                "Installers:\n" + installers +
                "ManifestType: installer\n" + tail);

  std::string links;
  if (!project.Url.empty()) links += "PackageUrl: " + Quoted(project.Url) + "\n";
  if (!project.SupportUrl.empty()) links += "PublisherSupportUrl: " + Quoted(project.SupportUrl) + "\n";
  if (Characters(project.Copyright) >= 3) links += "Copyright: " + Quoted(project.Copyright) + "\n";
  WriteFile(locale, "defaultLocale",
            head + "PackageLocale: en-US\nPublisher: " + Quoted(project.Publisher) + "\n" + links +
                "PackageName: " + Quoted(project.Name) + "\nLicense: " + Quoted(project.WingetLicense) +
                "\nShortDescription: " + Quoted(project.WingetDescription) + "\nManifestType: defaultLocale\n" + tail);
  return {version, installer, locale};
}

}  // namespace kestrin
