// The wizard and the uninstaller in every built-in language, end to end: the real setup.exe under
// Wine and Xvfb, one package carrying every translation, started with /LANG=<code>. On each page
// every shown control's text is its language's (package/messages.h, languages/*.txt), read through
// the API, and the page's layout holds: no text is wider or taller than its control, no two
// controls overlap, all lie inside their page. The run is then uninstalled as Windows would, and
// the uninstaller speaks the language of the installation. Run at 96 and 144 DPI.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/registry_helpers.h"
#include "package/translations.h"
#include "package/ui_texts.h"
#include "package/wide_text.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"
#include "tools/translation_file.h"

namespace kestrin::e2e {
namespace {

const std::string kWork = "C:\\kestrin-e2e-languages";
const std::string kName = "Example Editor";
const std::string kLicense = "Licence.\r\n";

// One control of a page: its name, its text and what %1 stands for in it.
struct Expected {
  const char* control;
  TextId text;
  std::string value = "";
};

// Whether the text a control shows fits it, measured as the wizard measures it: a wrapping
// label's or check box's text wrapped at its width must fit its height, any other text its width
// on one line (a check box's beside its box: 13 + 4 pixels of the design). "" when it fits.
std::string FitProblem(HWND control) {
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  const std::wstring kind = className;
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const int length = GetWindowTextLengthW(control);
  if (length == 0 || kind == L"Edit") return "";
  std::wstring text(std::size_t(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(std::size_t(length));
  RECT client;
  GetClientRect(control, &client);
  const bool checkBox = kind == L"Button" && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
  const bool wraps = (kind == L"Static" && (style & SS_TYPEMASK) == SS_LEFT) || (checkBox && (style & BS_MULTILINE));
  const int room = client.right - (checkBox ? MulDiv(17, PrefixDpi(), 96) : 0);
  const RECT extent = TextExtent(control, PrefixDpi(), wraps, room);
  const std::string what = Narrow(kind.c_str()) + " \"" + Narrow(text.c_str()) + "\": ";
  if (extent.right > room) return what + "text " + std::to_string(extent.right) + " wide, room " + std::to_string(room);
  if (extent.bottom > client.bottom)
    return what + "text " + std::to_string(extent.bottom) + " high, room " + std::to_string(client.bottom);
  return "";
}

class Language : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string stub = FromUnix("KESTRIN_SETUP_EXE");
    const std::string product = FromUnix("KESTRIN_E2E_PRODUCT");
    fs::remove_all(kWork);
    fs::create_directories(kWork + "\\source");
    test::WriteAll(fs::path(kWork) / "source" / "app.exe", test::ReadAll(product));
    PackageSettings settings;
    settings.ProgramName = kName;
    settings.Version = "2.1";
    settings.MainExe = "app.exe";
    settings.DefaultSubdir = "\\" + kName;
    settings.StartMenuFolder = "\\" + kName;
    settings.LicenseText = kLicense;
    std::vector<PackedLanguage> languages = {{BuiltInTranslation("en"), ""}};
    for (std::size_t k = 0; k < kBuiltInLanguageCount; ++k)
      if (std::string(kBuiltInLanguages[k].Code) != "en") languages.push_back({BuiltInTranslation(kBuiltInLanguages[k].Code), ""});
    settings.Translations = MakeTranslationBlock(languages);
    Pack(fs::path(kWork) / "setup.exe", test::ReadAll(stub), settings,
         {{"app.exe", "", fs::path(kWork) / "source" / "app.exe"}});
  }

  // The texts of code in use in this process, as the setup program takes them.
  void Speak(const std::string& code) {
    section_ = MakeLanguageSection(BuiltInTranslation(code));
    ASSERT_TRUE(UseLanguage(section_));
  }

  // Each expected control shows its text; every shown control of the page fits and lies inside
  // the page, clear of the others.
  void CheckPage(const Window& wizard, const char* page, const std::vector<Expected>& expected) {
    SCOPED_TRACE(page);
    for (const Expected& e : expected)
      EXPECT_EQ(wizard.Text(e.control), e.value.empty() ? std::string(UiText(e.text)) : FormatText(e.text, e.value))
          << e.control;
    HWND sheet = wizard.Find(page);
    ASSERT_NE(sheet, nullptr);
    RECT bounds;
    GetClientRect(sheet, &bounds);
    std::vector<std::pair<HWND, RECT>> shown;
    for (HWND child = GetWindow(sheet, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      RECT rect;
      GetWindowRect(child, &rect);
      MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&rect), 2);
      const int id = GetDlgCtrlID(child);
      EXPECT_EQ(FitProblem(child), "") << "control " << id;
      EXPECT_TRUE(rect.left >= 0 && rect.top >= 0 && rect.right <= bounds.right && rect.bottom <= bounds.bottom)
          << "control " << id << " leaves its page";
      for (const auto& [other, otherRect] : shown) {
        RECT overlap;
        EXPECT_FALSE(IntersectRect(&overlap, &rect, &otherRect)) << "controls " << id << " and " << GetDlgCtrlID(other);
      }
      shown.push_back({child, rect});
    }
    // The buttons below the pages.
    for (const char* button : {"next", "back", "cancel", "finish"})
      if (IsWindowVisible(wizard.Find(button))) EXPECT_EQ(FitProblem(wizard.Find(button)), "") << button;
  }

  std::string section_;
};

TEST_F(Language, EveryLanguageInstallsAndUninstallsWithItsOwnTextsAndLayout) {
  const bool screenshots = std::getenv("KESTRIN_E2E_DPI") == nullptr;
  for (std::size_t k = 0; k < kBuiltInLanguageCount; ++k) {
    const std::string code = kBuiltInLanguages[k].Code;
    SCOPED_TRACE(code);
    Speak(code);
    const std::string folder = kWork + "\\" + code;
    Process setup(kWork + "\\setup.exe", "/LANG=" + code + " /D=" + folder);
    Window wizard = FindWizard(setup.Id());
    ASSERT_TRUE(wizard);
    EXPECT_EQ(wizard.Caption(), FormatText(installer_caption, kName));
    // Right to left for Arabic and Hebrew: the window is mirrored.
    EXPECT_EQ((GetWindowLongW(wizard.Handle(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, LanguageIsRightToLeft());
    ASSERT_TRUE(wizard.WaitShown("welcomepage"));
    CheckPage(wizard, "welcomepage",
              {{"welcometitle", welcome_title, kName}, {"welcomelabel", welcome_text, kName + " 2.1"},
               {"closeall", close_others}, {"clicknext1", click_next}, {"next", button_next},
               {"back", button_back}, {"cancel", button_cancel}});
    if (screenshots && (code == "de" || code == "ru" || code == "ja" || code == "ar"))
      Screenshot("language-" + code, wizard.Handle());
    wizard.Press("next");
    ASSERT_TRUE(wizard.WaitShown("licensepage"));
    CheckPage(wizard, "licensepage", {{"licensetitle", license_title}, {"licenselabel", license_text}, {"agree", license_agree}});
    wizard.Press("agree");
    wizard.Press("next");
    ASSERT_TRUE(wizard.WaitShown("destinationpage"));
    CheckPage(wizard, "destinationpage",
              {{"destinationtitle", destination_title}, {"installpathlabel", destination_text, kName},
               {"change", button_change}, {"clicknext2", click_next_install, kName}});
    wizard.Press("next");
    ASSERT_TRUE(wizard.WaitShown("finishpage"));
    CheckPage(wizard, "finishpage",
              {{"finishtitle", finish_title}, {"finishlabel", finish_text, kName}, {"launch", run_program, kName},
               {"readme", view_readme}, {"clickfinish", click_finish}, {"finish", button_finish}});
    wizard.Press("launch");  // nothing is started
    wizard.Press("finish");
    ASSERT_TRUE(setup.WaitExit());
    EXPECT_EQ(setup.ExitCode(), 0u);

    // The uninstaller, started as Windows starts it, speaks the installation's language.
    const std::string command = ReadLocalMachineString(kUninstall + kName, "UninstallString", "").value;
    ASSERT_FALSE(command.empty());
    Process uninstaller(CommandLine{command});
    Window removal = FindWizard(uninstaller.Id());
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal.Caption(), FormatText(uninstaller_caption, kName));
    EXPECT_EQ((GetWindowLongW(removal.Handle(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, LanguageIsRightToLeft());
    ASSERT_TRUE(removal.WaitShown("welcomepage"));
    CheckPage(removal, "welcomepage",
              {{"welcometitle", uninstall_welcome_title, kName}, {"welcomelabel", uninstall_welcome_text, kName},
               {"clicknext1", click_next_uninstall, kName}});
    removal.Press("next");
    ASSERT_TRUE(removal.WaitShown("uninstallfinishpage"));
    CheckPage(removal, "uninstallfinishpage",
              {{"uninstallfinishtitle", uninstall_finish_title}, {"uninstallfinishlabel", uninstall_finish_text, kName},
               {"clickfinish2", click_finish}});
    removal.Press("finish");
    ASSERT_TRUE(uninstaller.WaitExit());
    EXPECT_EQ(uninstaller.ExitCode(), 0u);
    EXPECT_FALSE(fs::exists(folder));
  }
}

// The user's own language decides without /LANG=: Wine's is English here, and a code the package
// does not speak is English in the wizard and refused by a silent run.
TEST_F(Language, UnknownCodeIsEnglishInTheWizardAndRefusedSilently) {
  Speak("en");
  Process setup(kWork + "\\setup.exe", "/LANG=xx");
  Window wizard = FindWizard(setup.Id());
  ASSERT_TRUE(wizard);
  EXPECT_EQ(wizard.Caption(), kName + " Installer - Kestrin");
  EXPECT_EQ(wizard.Text("next"), "&Next  >");
  wizard.Click("cancel");
  auto box = WaitMessageBox(setup.Id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, "Warning");
  ASSERT_TRUE(Answer(*box, IDYES));
  ASSERT_TRUE(setup.WaitExit());
  EXPECT_EQ(setup.ExitCode(), 1u);

  Process silent(kWork + "\\setup.exe", "/S /LANG=xx /D=" + kWork + "\\silent");
  ASSERT_TRUE(silent.WaitExit());
  EXPECT_EQ(silent.ExitCode(), 4u);
  EXPECT_FALSE(fs::exists(kWork + "\\silent"));
}

// ask_language: the setup asks first, in the system's task dialog, one choice per language by its
// own name, the user's own language chosen; the wizard then speaks the one taken, and Cancel ends
// the run as cancelled.
TEST_F(Language, AskLanguageDialogTakesTheChosenLanguage) {
  const std::string stub = FromUnix("KESTRIN_SETUP_EXE");
  PackageSettings settings;
  settings.ProgramName = kName;
  settings.MainExe = "app.exe";
  settings.DefaultSubdir = "\\" + kName;
  settings.StartMenuFolder = "\\" + kName;
  settings.Translations = MakeTranslationBlock({{BuiltInTranslation("en"), ""}, {BuiltInTranslation("de"), ""},
                                                {BuiltInTranslation("he"), ""}});
  settings.AskLanguage = true;
  Pack(fs::path(kWork) / "ask.exe", test::ReadAll(stub), settings,
       {{"app.exe", "", fs::path(kWork) / "source" / "app.exe"}});
  for (const int choice : {2, -1}) {
    Process setup(kWork + "\\ask.exe");
    ASSERT_TRUE(setup.Started());
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      dialog = WaitWindowCaptionContaining("Select Setup Language", 500);
      return dialog != nullptr && GetDlgItem(dialog, 100 + 2) != nullptr;
    }));
    if (choice < 0) {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      ASSERT_TRUE(setup.WaitExit());
      EXPECT_EQ(setup.ExitCode(), 1u);
      continue;
    }
    SendMessageW(GetDlgItem(dialog, 100 + choice), BM_CLICK, 0, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    Window wizard = FindWizard(setup.Id());
    ASSERT_TRUE(wizard);
    Speak("he");
    EXPECT_EQ(wizard.Caption(), FormatText(installer_caption, kName));
    EXPECT_NE(GetWindowLongW(wizard.Handle(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
    wizard.Click("cancel");
    auto box = WaitMessageBox(setup.Id());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, UiText(caption_warning));
    ASSERT_TRUE(Answer(*box, IDYES));
    ASSERT_TRUE(setup.WaitExit());
  }
}

}  // namespace
}  // namespace kestrin::e2e
