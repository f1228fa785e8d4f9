#include "tools/project_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "tools/ansi_text.h"
#include "package/extension_record.h"
#include "package/translations.h"
#include "package/windows_folder_names.h"
#include "tools/entry_paths.h"
#include "tools/translation_file.h"

namespace kestrin {

namespace fs = std::filesystem;

namespace {

// The fields of one table, each taken at most once, so that the rest can be refused as unknown.
class Fields {
 public:
  Fields(const toml::table& table, std::string prefix) : table_(table), prefix_(std::move(prefix)) {}

  std::string Name(std::string_view key) const { return prefix_ + std::string(key); }

  std::optional<std::string> String(std::string_view key) {
    const toml::node* node = Take(key);
    if (!node) return std::nullopt;
    if (const auto* value = node->as_string()) return value->get();
    throw ProjectError(Name(key) + ": must be a string");
  }

  std::string RequiredString(std::string_view key) {
    auto value = String(key);
    if (!value || value->empty()) throw ProjectError(Name(key) + ": required");
    return *value;
  }

  std::optional<bool> Bool(std::string_view key) {
    const toml::node* node = Take(key);
    if (!node) return std::nullopt;
    if (const auto* value = node->as_boolean()) return value->get();
    throw ProjectError(Name(key) + ": must be true or false");
  }

  const toml::node* Take(std::string_view key) {
    used_.insert(std::string(key));
    return table_.get(key);
  }

  void RefuseUnknown() const {
    for (auto&& [key, node] : table_)
      if (!used_.count(std::string(key.str()))) throw ProjectError(Name(key.str()) + ": unknown field");
  }

 private:
  const toml::table& table_;
  std::string prefix_;
  std::set<std::string> used_;
};

const toml::table& TableAt(Fields& fields, std::string_view key) {
  static const toml::table kEmpty;
  const toml::node* node = fields.Take(key);
  if (!node) return kEmpty;
  if (const auto* table = node->as_table()) return *table;
  throw ProjectError(fields.Name(key) + ": must be a table ([" + std::string(key) + "])");
}

// ---- Checks ------------------------------------------------------------------------------------

// Text as the package stores it: UTF-8 (a file name on Linux need not be).
std::string PackageText(const std::string& field, const std::string& text) {
  if (!IsUtf8(text)) throw ProjectError(field + ": is not valid UTF-8 text");
  return text;
}

// The package's short strings hold bytes: a character outside ASCII takes two to four of them.
void CheckFits(const std::string& field, const std::string& text, std::size_t limit) {
  if (text.size() > limit)
    throw ProjectError(field + ": " + std::to_string(text.size()) + " bytes of UTF-8, at most " + std::to_string(limit) +
                       " fit");
}

std::string Text(const std::string& field, const std::string& text, std::size_t limit) {
  std::string checked = PackageText(field, text);
  CheckFits(field, checked, limit);
  RefuseBidiControls(field, checked);
  return checked;
}

std::vector<std::string> SplitParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('\\', start);
    parts.emplace_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

void CheckParts(const std::string& field, const std::string& path) {
  for (const std::string& part : SplitParts(path))
    if (std::string reason = UnsafeNameReason(part); !reason.empty())
      throw ProjectError(field + ": \"" + path + "\" has " + reason);
}

// One line of text shown as it is (a publisher, a copyright): UTF-8 without control characters.
std::string ProductLine(const std::string& field, const std::string& text, std::size_t limit) {
  std::string checked = Text(field, text, limit);
  for (char c : checked)
    if (uint8_t(c) < 0x20 || c == 0x7F) throw ProjectError(field + ": must be one line without control characters");
  return checked;
}

// A web address for Apps & Features' links: http:// or https://, then at least one character, no
// blanks or control characters.
std::string WebAddress(const std::string& field, const std::string& text) {
  if (text.empty()) return text;
  std::string checked = ProductLine(field, text, 2048);
  std::string lower = checked.substr(0, 8);
  for (char& c : lower) c = char(std::tolower(uint8_t(c)));
  const std::size_t scheme = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
  if (scheme == 0 || checked.size() == scheme) throw ProjectError(field + ": must be a web address beginning with http:// or https://");
  if (checked.find(' ') != std::string::npos) throw ProjectError(field + ": must not contain blanks (write them as %20)");
  return checked;
}

// A folder below a system folder ("Vendor\Product"), without leading or trailing backslash. The
// setup program appends it directly and the uninstaller deletes it, so it must name at least one
// folder and never climb out.
std::string FolderBelow(const std::string& field, std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string name8 = PackageText(field, text);
  RefuseBidiControls(field, name8);
  while (!name8.empty() && name8.front() == '\\') name8.erase(0, 1);
  while (!name8.empty() && name8.back() == '\\') name8.pop_back();
  if (name8.empty()) throw ProjectError(field + ": must name a folder");
  CheckParts(field, name8);
  return name8;
}

// The Start menu group and the application-data folder are the product's own: one that begins with
// a folder of the shell or of Windows' own (package/windows_folder_names.h) would put the product's
// shortcuts or data among Windows' own (Startup starts every shortcut in it), and the uninstaller
// could not remove them.
void RefuseWindowsFolder(const std::string& field, const std::string& folder) {
  if (!BeginsWithWindowsFolder(folder)) return;
  const std::size_t start = folder.front() == '\\';
  throw ProjectError(field + ": \"" + folder.substr(start, folder.find('\\', start) - start) +
                     "\" is a folder of Windows or of the shell, which many programs share; name a folder of the "
                     "product's own, such as its or its publisher's name");
}

// The same with the leading backslash the setup program expects of DefaultSubdir and
// StartMenuFolder, which it appends to a path without a separator.
std::string BackslashFolder(const std::string& field, const std::string& text) {
  std::string folder(1, '\\');
  folder += FolderBelow(field, text);
  if (folder.size() > 255)
    throw ProjectError(field + ": " + std::to_string(folder.size()) +
                       " bytes of UTF-8 with the leading backslash, at most 255 fit");
  return folder;
}

// The setup program opens files by names of at most 259 characters (MAX_PATH with its NUL), and
// first writes each file under a temporary name ("\kstXXXX.tmp") in the file's folder, which
// Windows makes only in a folder of at most MAX_PATH - 14 = 246 characters. Windows counts a
// path's characters in UTF-16 units.
constexpr std::size_t kMaxPath = 259, kMaxFolder = 246;

// A folder the setup program puts things below, as long as it is on a usual Windows: the folders
// of a user's profile taken with a user name of 20 characters, the longest Windows allows.
struct LongestFolder {
  std::string Shown;     // for messages
  std::size_t Length;    // in UTF-16 units
};
const std::string kLongUser = "C:\\Users\\" + std::string(20, 'u');
LongestFolder ProfileFolder(const std::string& below, const std::string& variable) {
  return {variable + " (taken as C:\\Users\\<user name of 20 characters>" + below + ")", Utf16Length(kLongUser + below)};
}

// Where the files go: a 32-bit setup meets the longest Program Files folder,
// "C:\Program Files (x86)"; a per-user product (or one whose user may choose so) goes below
// %LOCALAPPDATA%\Programs, which is longer.
LongestFolder InstallRoot(const std::string& scope) {
  if (scope == "machine") return {"C:\\Program Files (x86)", Utf16Length("C:\\Program Files (x86)")};
  return ProfileFolder("\\AppData\\Local\\Programs", "%LOCALAPPDATA%\\Programs");
}

void CheckInstalledPath(const std::string& file, const PackageSettings& settings, const PackageSource& source,
                        const LongestFolder& root) {
  const std::size_t folderLength = root.Length + Utf16Length(settings.DefaultSubdir + source.SubFolder);
  std::size_t path = folderLength + 1 + Utf16Length(source.Name);
  if (path > kMaxPath)
    throw ProjectError(file + ": the installed path would be " + std::to_string(path) + " characters, at most " +
                       std::to_string(kMaxPath) + " fit (below " + root.Shown + ")");
  if (folderLength > kMaxFolder)
    throw ProjectError(file + ": the installed folder would be " + std::to_string(folderLength) + " characters, at most " +
                       std::to_string(kMaxFolder) + " fit with the setup program's temporary file (below " + root.Shown +
                       ")");
}

// The Start menu group and the shortcuts the setup program makes in it (the product's, the extra
// ones and "Uninstall <name>" in each of the package's languages) must fit MAX_PATH below the
// Start menu it meets: the all-users one for a product for all users, the user's own for one that
// may be installed for the current user. The group is a folder that gets a temporary file when a
// shortcut in it is replaced, so it keeps room for that. Link file names are the captions with
// ".lnk". The desktop shortcut, named as the product's, fits where that one does: the user's
// desktop folder ("C:\Users\<user>\Desktop") is shorter than any Start menu group.
void CheckShortcutPaths(const Project& project, const PackageSettings& settings,
                        const std::vector<std::string>& uninstallTexts) {
  const LongestFolder programs =
      project.Scope == "machine"
          ? LongestFolder{"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
                          Utf16Length("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs")}
          : ProfileFolder("\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs", "the user's Start menu");
  const std::string groupField = project.StartMenuFolder ? "product.start_menu_folder"
                                                         : "product.start_menu_folder (product.name when not given)";
  const std::size_t group = programs.Length + Utf16Length(settings.StartMenuFolder);
  if (group > kMaxFolder)
    throw ProjectError(groupField + ": the Start menu group would be " + std::to_string(group) + " characters, at most " +
                       std::to_string(kMaxFolder) + " fit (below " + programs.Shown + ")");
  auto link = [&](const std::string& field, const std::string& what, const std::string& caption) {
    const std::size_t length = group + 1 + Utf16Length(caption) + 4;
    if (length > kMaxPath)
      throw ProjectError(field + ": " + what + " would be " + std::to_string(length) + " characters, at most " +
                         std::to_string(kMaxPath) + " fit (below " + programs.Shown + "; a shorter " +
                         (field == "product.name" ? std::string("name or ") : std::string()) +
                         "product.start_menu_folder makes room)");
  };
  link("product.name", "the Start menu shortcut", settings.ProgramName);
  for (std::size_t k = 0; k < settings.Shortcuts.size(); ++k)
    link("shortcuts[" + std::to_string(k) + "].caption", "the Start menu shortcut", settings.Shortcuts[k].Caption);
  for (const std::string& text : uninstallTexts) {
    std::string caption = text;
    if (const std::size_t at = caption.find("%1"); at != std::string::npos) caption.replace(at, 2, settings.ProgramName);
    link("product.name", "the Start menu shortcut \"" + caption + "\"", caption);
  }
}

// The extension record holds the project's entries and the ones the writer adds: where the
// translations lie (their offset, at most 20 digits, and length) and whether to ask for the
// language. All of them must fit, or the build would fail after every check had passed.
void CheckExtensionRecordFits(const PackageSettings& settings) {
  const std::string fields = "product.publisher, product.url, product.support_url, product.architecture and product.scope";
  const auto bytesOf = [](const ExtensionValues& values) {
    std::string reason;
    const std::size_t bytes = FormatExtensionText(values, reason).size();
    if (!reason.empty()) throw ProjectError("the package's extension record: " + reason);
    return bytes;
  };
  ExtensionValues values = settings.Extension;
  std::size_t bytes = bytesOf(values);
  if (bytes > kExtensionTextCapacity)
    throw ProjectError(fields + ": together they take " + std::to_string(bytes) + " bytes in the package, at most " +
                       std::to_string(kExtensionTextCapacity) + " fit");
  if (settings.Translations.empty()) return;
  values.emplace_back(kTranslationsKey, "18446744073709551615 " + std::to_string(settings.Translations.size()));
  values.emplace_back(kAskLanguageKey, settings.AskLanguage ? "yes" : "");
  bytes = bytesOf(values);
  if (bytes > kExtensionTextCapacity)
    throw ProjectError(fields + ": together with the languages' entries they take " + std::to_string(bytes) +
                       " bytes in the package, at most " + std::to_string(kExtensionTextCapacity) +
                       " fit (product.languages = [] leaves the languages out)");
}

// A file relative to the destination folder ("bin\tool.exe"), which must be one of the packed files.
std::string PackedFile(const std::string& field, std::string text, const std::vector<PackageSource>& sources) {
  std::replace(text.begin(), text.end(), '/', '\\');
  std::string name8 = Text(field, text, 255);
  CheckParts(field, name8);
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
  };
  std::string wanted = lower("\\" + name8);
  for (const PackageSource& source : sources)
    if (lower(source.SubFolder + "\\" + source.Name) == wanted) return name8;
  throw ProjectError(field + ": \"" + text + "\" is not a file in the source folder");
}

// The licence as UTF-8 text with CR LF line ends. A file that is not valid UTF-8 is taken to be
// Windows-1252, as kestrin-pack read every licence before packages held UTF-8, and converted.
std::string LicenseText(const fs::path& file, const std::string& field = "product.license_file") {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ProjectError(field + ": cannot read " + PathToUtf8(file));
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);
  std::string text = IsUtf8(raw) ? raw : AnsiToUtf8(raw);
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::vector<PackageSource> ListSource(const fs::path& folder) {
  const std::string field = "package.source";
  std::error_code error;
  if (!fs::is_directory(folder, error)) throw ProjectError(field + ": " + PathToUtf8(folder) + " is not a folder");
  std::vector<PackageSource> sources;
  try {
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
      if (!item.is_regular_file()) continue;  // folders come with their files; links to folders are not followed
      fs::path relative = item.path().lexically_relative(folder);
      std::string label = field + ": " + PathToUtf8(relative);
      std::vector<std::string> parts;
      for (const fs::path& part : relative) {
        std::string name8 = PackageText(label, PathToUtf8(part));
        if (std::string reason = UnsafeNameReason(name8); !reason.empty())
          throw ProjectError(label + ": the name has " + reason + ", which Windows cannot hold");
        parts.push_back(name8);
      }
      PackageSource source;
      source.Name = parts.back();
      for (std::size_t k = 0; k + 1 < parts.size(); ++k) source.SubFolder += "\\" + parts[k];
      CheckFits(label + " (file name)", source.Name, 255);
      CheckFits(label + " (folder)", source.SubFolder, 255);
      source.Path = item.path();
      sources.push_back(std::move(source));
    }
  } catch (const fs::filesystem_error& e) {
    throw ProjectError(field + ": " + e.what());
  }
  std::sort(sources.begin(), sources.end(), [](const PackageSource& a, const PackageSource& b) {
    return a.SubFolder != b.SubFolder ? a.SubFolder < b.SubFolder : a.Name < b.Name;
  });
  // Windows names ignore letter case: two such files would overwrite each other.
  std::set<std::string> seen;
  for (const PackageSource& source : sources) {
    std::string key = source.SubFolder + "\\" + source.Name;
    for (char& c : key) c = char(std::tolower(uint8_t(c)));
    if (!seen.insert(key).second)
      throw ProjectError(field + ": " + source.SubFolder + "\\" + source.Name +
                         ": another file has the same name but for letter case, which Windows treats as one");
  }
  return sources;
}

// ---- The text before the TOML parser sees it ----------------------------------------------------

// toml++ 3.3 (Debian's) looks up a character outside ASCII in its whitespace table wherever
// whitespace may stand, and for most of them (U+00A1 to U+0499, for one) reaches
// __builtin_unreachable: undefined behaviour, which happens to give a parse error in optimised
// builds. TOML allows such characters only in strings and comments, so the project file is
// refused, naming the place, when one stands anywhere else. The parser makes the same lookup inside
// a multi-line basic string ("""...""") for the character after a backslash and for the first
// character after a line-ending backslash's blanks and line breaks: a backslash directly before one
// is no escape and is refused; after a line-ending backslash the character is written as its
// \u escape, which means the same to TOML, so a valid file still reads.
std::string TomlParserSafeText(const std::string& content, const std::string& fileName) {
  std::size_t line = 1, lineStart = 0;
  auto refuse = [&](std::size_t at, const std::string& what) {
    std::size_t column = 1;
    for (std::size_t k = lineStart; k < at; ++k) column += (uint8_t(content[k]) & 0xC0) != 0x80;
    throw ProjectError(fileName + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what);
  };
  for (std::size_t k = 0; k < content.size();) {  // character by character, to name the place
    std::size_t length = 1;
    while (length <= 4 && !IsUtf8(std::string_view(content).substr(k, length))) ++length;
    if (length > 4) refuse(k, "the project file is not valid UTF-8");
    if (content[k] == '\n') line += 1, lineStart = k + 1;
    k += length;
  }
  line = 1, lineStart = 0;
  auto character = [&](std::size_t at) {  // the UTF-8 sequence at at, and its code point
    const uint8_t lead = uint8_t(content[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = code << 6 | (uint8_t(content[at + k]) & 0x3F);
    return std::make_pair(content.substr(at, length), code);
  };
  auto runOf = [&](std::size_t at, char c) {
    std::size_t n = 0;
    while (at + n < content.size() && content[at + n] == c) ++n;
    return n;
  };

  enum { kBare, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral } state = kBare;
  // Outside strings and comments: what the parser expects next, the arrays ('[') and inline tables
  // ('{') it is in, and whether it is inside a bare value (a number, date or boolean). A bare value
  // is read up to the next blank, line end, ']', '}', ',' or '#', quotes and brackets included, so
  // a quote inside one opens no string.
  enum { kKey, kValue, kAfter } expect = kKey;
  std::string open;
  bool inBareValue = false;
  auto close = [&](char bracket) {
    if (!open.empty() && open.back() == bracket) open.pop_back();
    expect = kAfter;
  };
  std::string text;
  text.reserve(content.size());
  std::size_t i = content.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // the parser skips a leading BOM
  text.append(content, 0, i);
  while (i < content.size()) {
    const char c = content[i];
    const bool ascii = uint8_t(c) < 0x80;
    if (c == '\n') {
      line += 1, lineStart = i + 1;
      if (state != kMultiBasic && state != kMultiLiteral) state = kBare;  // an unclosed string is the parser's error
    }
    std::size_t take = 1;
    switch (state) {
      case kBare:
        if (!ascii) {
          const auto [shown, code] = character(i);
          char number[16];
          std::snprintf(number, sizeof number, "U+%04X", unsigned(code));
          refuse(i, "'" + shown + "' (" + number + ") outside a quoted string or a comment, where TOML allows only ASCII");
        }
        if (inBareValue && std::string_view(" \t\r\n]},#").find(c) == std::string_view::npos) break;
        // A bare value ends at a blank with a value still expected: the parser reads on over the
        // blank where a date is followed by a time.
        inBareValue = false;
        if (c == ' ' || c == '\t' || c == '\r') break;
        if (c == '\n') {
          if (open.empty()) expect = kKey;  // the next line begins with a key; inside an array, values go on
        } else if (c == '#') {
          state = kComment;
        } else if (c == '"' || c == '\'') {
          take = runOf(i, c) >= 3 ? 3 : 1;
          state = c == '"' ? (take == 3 ? kMultiBasic : kBasic) : (take == 3 ? kMultiLiteral : kLiteral);
        } else if (c == '{') {
          open += c;
          expect = kKey;
        } else if (c == '[') {
          if (expect == kValue) open += c;  // an array; elsewhere a table header
        } else if (c == ']' || c == '}') {
          close(c == ']' ? '[' : '{');
        } else if (c == ',') {
          expect = open.empty() ? kAfter : open.back() == '[' ? kValue : kKey;
        } else if (expect == kValue) {
          inBareValue = true;  // a number, date, boolean, or the parser's error
        } else if (c == '=') {
          expect = kValue;
        } else if (c == '.') {
          expect = kKey;
        }
        break;
      case kComment:
        break;
      case kBasic:
        if (c == '\\' && i + 1 < content.size() && uint8_t(content[i + 1]) < 0x80 && content[i + 1] != '\n') take = 2;
        if (c == '"') state = kBare, expect = kAfter;
        break;
      case kLiteral:
        if (c == '\'') state = kBare, expect = kAfter;
        break;
      case kMultiBasic:
      case kMultiLiteral: {
        const char quote = state == kMultiBasic ? '"' : '\'';
        if (c == quote) {
          take = runOf(i, quote);  // up to two quotes may stand just before the closing three
          if (take >= 3) state = kBare, expect = kAfter;
          break;
        }
        if (state != kMultiBasic || c != '\\') break;
        std::size_t next = i + 1;
        while (next < content.size() && (content[next] == ' ' || content[next] == '\t' || content[next] == '\r' ||
                                         content[next] == '\n')) {
          if (content[next] == '\n') line += 1, lineStart = next + 1;
          ++next;
        }
        if (next == content.size() || uint8_t(content[next]) < 0x80) {
          take = next == i + 1 ? 2 : next - i;  // an escape, or a line-ending backslash and its blanks
          break;
        }
        if (next == i + 1) refuse(next, "a backslash before '" + character(next).first + "' is no escape sequence");
        const auto [shown, code] = character(next);
        char escape[16];
        std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08X" : "\\u%04X", unsigned(code));
        text.append(content, i, next - i);
        text += escape;
        i = next + shown.size();
        continue;
      }
    }
    text.append(content, i, take);
    i += take;
  }
  return text;
}

}  // namespace

// U+061C, U+200E..U+200F, U+202A..U+202E and U+2066..U+2069 as UTF-8.
void RefuseBidiControls(const std::string& field, std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const uint8_t a = uint8_t(text[i]), b = uint8_t(text[i + 1]), c = i + 2 < text.size() ? uint8_t(text[i + 2]) : 0;
    uint32_t code = 0;
    if (a == 0xD8 && b == 0x9C) code = 0x061C;
    if (a == 0xE2 && b == 0x80 && ((c >= 0x8E && c <= 0x8F) || (c >= 0xAA && c <= 0xAE))) code = 0x2000 + (c - 0x80);
    if (a == 0xE2 && b == 0x81 && c >= 0xA6 && c <= 0xA9) code = 0x2040 + (c - 0x80);
    if (code == 0) continue;
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", unsigned(code));
    throw ProjectError(field + ": holds the bidirectional control " + std::string(number) +
                       ", which would change the order in which Windows shows the text");
  }
}

Project LoadProject(const fs::path& projectFile) {
  std::ifstream in(projectFile, std::ios::binary);
  if (!in) throw ProjectError("cannot read the project file " + PathToUtf8(projectFile));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  toml::table root;
  try {
    root = toml::parse(TomlParserSafeText(content, PathToUtf8(projectFile)), PathToUtf8(projectFile));
  } catch (const toml::parse_error& e) {
    std::ostringstream message;
    message << PathToUtf8(projectFile) << ":" << e.source().begin.line << ":" << e.source().begin.column << ": "
            << e.description();
    throw ProjectError(message.str());
  }

  const fs::path base = projectFile.parent_path();
  auto resolve = [&](const std::string& text) { return base / PathFromUtf8(text); };

  Project project;
  Fields top(root, "");
  Fields product(TableAt(top, "product"), "product.");
  project.Name = product.RequiredString("name");
  project.Version = product.String("version").value_or("");
  project.MainExe = product.RequiredString("main_exe");
  project.DefaultSubdir = product.String("default_subdir");
  project.StartMenuFolder = product.String("start_menu_folder");
  project.AppDataFolder = product.String("app_data_folder").value_or("");
  if (auto license = product.String("license_file")) project.LicenseFile = resolve(*license);
  project.Publisher = product.String("publisher").value_or("");
  project.Url = product.String("url").value_or("");
  project.SupportUrl = product.String("support_url").value_or("");
  project.Copyright = product.String("copyright").value_or("");
  if (auto icon = product.String("icon")) project.Icon = resolve(*icon);
  if (auto picture = product.String("side_picture")) project.SidePicture = resolve(*picture);
  project.FileVersion = product.String("file_version").value_or("");
  if (const toml::node* node = product.Take("languages")) {
    const toml::array* list = node->as_array();
    if (!list) throw ProjectError("product.languages: must be a list of language codes");
    project.Languages.emplace();
    for (const toml::node& item : *list) {
      const auto* code = item.as_string();
      if (!code) throw ProjectError("product.languages: must be a list of language codes");
      project.Languages->push_back(code->get());
    }
  }
  project.AskLanguage = product.Bool("ask_language").value_or(false);
  project.Architecture = product.String("architecture").value_or("x86");
  if (project.Architecture != "x86" && project.Architecture != "x64")
    throw ProjectError("product.architecture: \"" + project.Architecture + "\" is neither \"x86\" nor \"x64\"");
  project.Scope = product.String("scope").value_or("machine");
  if (project.Scope != "machine" && project.Scope != "user" && project.Scope != "ask")
    throw ProjectError("product.scope: \"" + project.Scope + "\" is none of \"machine\", \"user\" and \"ask\"");
  product.RefuseUnknown();

  if (const toml::node* node = top.Take("shortcuts")) {
    const toml::array* list = node->as_array();
    if (!list) throw ProjectError("shortcuts: must be a list of tables ([[shortcuts]])");
    for (std::size_t k = 0; k < list->size(); ++k) {
      std::string name = "shortcuts[" + std::to_string(k) + "]";
      const toml::table* table = (*list)[k].as_table();
      if (!table) throw ProjectError(name + ": must be a table with file and caption");
      Fields shortcut(*table, name + ".");
      project.Shortcuts.push_back({shortcut.RequiredString("file"), shortcut.RequiredString("caption")});
      shortcut.RefuseUnknown();
    }
  }

  Fields package(TableAt(top, "package"), "package.");
  project.Source = resolve(package.RequiredString("source"));
  project.Compress = package.Bool("compress").value_or(true);
  if (const auto method = package.String("method")) {
    if (*method != "solid" && *method != "classic")
      throw ProjectError("package.method: \"" + *method + "\" is neither \"solid\" nor \"classic\"");
    project.Solid = *method == "solid";
  }
  project.Encrypt = package.Bool("encrypt").value_or(false);
  package.RefuseUnknown();
  Fields winget(TableAt(top, "winget"), "winget.");
  project.WingetLicense = winget.String("license").value_or("");
  project.WingetDescription = winget.String("short_description").value_or("");
  winget.RefuseUnknown();
  Fields translations(TableAt(top, "translations"), "translations.");
  for (auto&& [code, node] : TableAt(top, "translations")) {
    const std::string name = "translations." + std::string(code.str());
    const toml::table* table = node.as_table();
    if (!table) throw ProjectError(name + ": must be a table ([" + name + "])");
    Fields language(*table, name + ".");
    ProjectLanguage& own = project.LanguageFiles[std::string(code.str())];
    if (auto license = language.String("license_file")) own.LicenseFile = resolve(*license);
    if (auto messages = language.String("messages")) own.MessagesFile = resolve(*messages);
    language.RefuseUnknown();
  }
  top.RefuseUnknown();
  return project;
}

namespace {

std::string ReadText(const fs::path& file, const std::string& field) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ProjectError(field + ": cannot read " + PathToUtf8(file));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The languages the package speaks, English first, with the project's own texts and licences.
// uninstallTexts gets each language's "Uninstall %1", which names a shortcut.
void PrepareTranslations(const Project& project, PackageSettings& settings, std::vector<std::string>& uninstallTexts) {
  uninstallTexts = {std::string(EnglishText(uninstall_shortcut))};
  std::vector<std::string> codes;
  if (project.Languages) {
    codes = *project.Languages;
  } else {
    for (std::size_t k = 0; k < kBuiltInLanguageCount; ++k) codes.push_back(kBuiltInLanguages[k].Code);
  }
  // English is the setup program's own language: always there, and first.
  codes.erase(std::remove(codes.begin(), codes.end(), "en"), codes.end());
  codes.insert(codes.begin(), "en");
  for (const auto& [code, files] : project.LanguageFiles)
    if (std::find(codes.begin(), codes.end(), code) == codes.end())
      throw ProjectError("translations." + code + ": \"" + code + "\" is not among product.languages");
  if (codes.size() == 1 && project.LanguageFiles.empty()) return;  // English alone, as it is built in
  std::vector<PackedLanguage> languages;
  for (const std::string& code : codes) {
    if (std::count(codes.begin(), codes.end(), code) > 1) throw ProjectError("product.languages: \"" + code + "\" stands twice");
    PackedLanguage language;
    try {
      language.Texts = BuiltInTranslation(code);
    } catch (const ProjectError& e) {
      throw ProjectError(std::string("product.languages: ") + e.what());
    }
    const auto own = project.LanguageFiles.find(code);
    if (own != project.LanguageFiles.end()) {
      const std::string name = "translations." + code;
      if (own->second.MessagesFile)
        ReadTranslation(ReadText(*own->second.MessagesFile, name + ".messages"), PathToUtf8(*own->second.MessagesFile),
                        false, language.Texts);
      if (own->second.LicenseFile) {
        if (!settings.LicenseText)
          throw ProjectError(name + ".license_file: needs product.license_file, the licence of the other languages");
        language.Licence = LicenseText(*own->second.LicenseFile, name + ".license_file");
      }
    }
    if (language.Texts.Texts[uninstall_shortcut]) uninstallTexts.push_back(*language.Texts.Texts[uninstall_shortcut]);
    languages.push_back(std::move(language));
  }
  settings.Translations = MakeTranslationBlock(languages);
  // A question with one answer is not asked.
  settings.AskLanguage = project.AskLanguage && languages.size() > 1;
}

}  // namespace

PackageInput PreparePackage(const Project& project) {
  PackageInput input;
  PackageSettings& settings = input.Settings;

  // The uninstaller deletes registry keys named after ProgramName and MainExe, so neither may be
  // empty or reach into another key.
  settings.ProgramName = Text("product.name", project.Name, 255);
  if (settings.ProgramName.empty()) throw ProjectError("product.name: required");
  if (settings.ProgramName.find('\\') != std::string::npos) throw ProjectError("product.name: must not contain a backslash");
  settings.Version = Text("product.version", project.Version, 64);
  settings.DefaultSubdir = BackslashFolder("product.default_subdir", project.DefaultSubdir.value_or(project.Name));
  settings.StartMenuFolder = BackslashFolder("product.start_menu_folder", project.StartMenuFolder.value_or(project.Name));
  RefuseWindowsFolder("product.start_menu_folder", settings.StartMenuFolder);
  if (!project.AppDataFolder.empty()) {
    // Stored without a leading backslash: the setup program joins it with its own separator.
    // One folder name only: the uninstaller removes the folder only when the name holds no
    // separator, so a nested name would be left behind.
    settings.AppDataFolder = FolderBelow("product.app_data_folder", project.AppDataFolder);
    if (settings.AppDataFolder.find('\\') != std::string::npos)
      throw ProjectError("product.app_data_folder: must be one folder name, without \\ or /");
    CheckFits("product.app_data_folder", settings.AppDataFolder, 255);
    RefuseWindowsFolder("product.app_data_folder", settings.AppDataFolder);
  }

  input.Sources = ListSource(project.Source);
  settings.MainExe = PackedFile("product.main_exe", project.MainExe, input.Sources);

  if (project.Shortcuts.size() > kMaxShortcuts)
    throw ProjectError("shortcuts: " + std::to_string(project.Shortcuts.size()) + " given, at most 6 fit");
  for (std::size_t k = 0; k < project.Shortcuts.size(); ++k) {
    std::string name = "shortcuts[" + std::to_string(k) + "]";
    const ProjectShortcut& shortcut = project.Shortcuts[k];
    PackageShortcut out;
    out.File = PackedFile(name + ".file", shortcut.File, input.Sources);
    // The caption becomes the shortcut's file name in the Start menu group.
    out.Caption = Text(name + ".caption", shortcut.Caption, 255);
    if (std::string reason = UnsafeNameReason(out.Caption); !reason.empty())
      throw ProjectError(name + ".caption: has " + reason);
    settings.Shortcuts.push_back(std::move(out));
  }

  if (project.LicenseFile) settings.LicenseText = LicenseText(*project.LicenseFile);

  // The extension record: what the Uninstall key shows besides the name and version.
  settings.Extension = {{kPublisherKey, ProductLine("product.publisher", project.Publisher, 255)},
                        {kAboutUrlKey, WebAddress("product.url", project.Url)},
                        {kSupportUrlKey, WebAddress("product.support_url", project.SupportUrl)},
                        // The defaults, x86 and machine, are left out: such a package installs as before.
                        {kArchitectureKey, project.Architecture == "x64" ? project.Architecture : ""},
                        {kScopeKey, project.Scope == "machine" ? "" : project.Scope}};
  std::vector<std::string> uninstallTexts;
  PrepareTranslations(project, settings, uninstallTexts);
  CheckExtensionRecordFits(settings);
  CheckShortcutPaths(project, settings, uninstallTexts);

  const LongestFolder root = InstallRoot(project.Scope);
  for (const PackageSource& source : input.Sources) {
    std::string file = "package.source: " + source.SubFolder + "\\" + source.Name;
    CheckFits(file + " (folder under " + std::string(kProgramFilesRoot) + settings.DefaultSubdir + ")",
              AbsoluteFolderOf(settings, source), 255);
    CheckInstalledPath(file, settings, source, root);
  }
  return input;
}

}  // namespace kestrin
