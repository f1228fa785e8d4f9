// The product's face as Windows reads it: a setup file made by the builder with the product's
// icon, version record, side picture, publisher and links, under Wine. The version record through
// GetFileVersionInfoW and VerQueryValueW, the icon through ExtractIconExW, the header's checksum
// through CheckSumMappedFile, the Uninstall key after a silent installation, what the uninstaller
// copy shows, and the side picture on the wizard's welcome page (a screenshot for the README).
#include <windows.h>
#include <imagehlp.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/registry_helpers.h"
#include "package/records.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/wizard_driver.h"
#include "tests/support/file_bytes.h"
#include "tools/package_writer.h"
#include "tools/product_face.h"

#include <stb/stb_image.h>  // its code is kestrin-pack's, compiled in tools/product_face.cpp

namespace kestrin::e2e {
namespace {

const fs::path kWork = "C:\\kestrin-face";
const std::string kName = "Example Face Editor";
const std::string kPublisher = "Example Ltd";
const std::string kUrl = "https://example.com/editor";
const std::string kHelp = "https://example.com/help";
// The icon's two sizes in two colours, and the side picture's sun.
constexpr COLORREF kSmallColour = RGB(200, 40, 120), kLargeColour = RGB(30, 120, 200), kSun = RGB(250, 200, 60);

void AddLe(std::vector<uint8_t>& b, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(value >> (8 * k)));
}

// An .ico file with a 16 x 16 and a 32 x 32 image of one colour each (32 bits, opaque).
std::vector<uint8_t> IconFile() {
  std::vector<uint8_t> file;
  AddLe(file, 0, 2), AddLe(file, 1, 2), AddLe(file, 2, 2);
  std::vector<std::vector<uint8_t>> images;
  for (auto [size, colour] : {std::pair{16, kSmallColour}, std::pair{32, kLargeColour}}) {
    std::vector<uint8_t> image;
    AddLe(image, 40, 4), AddLe(image, size, 4), AddLe(image, 2 * size, 4), AddLe(image, 1, 2), AddLe(image, 32, 2);
    image.resize(40, 0);
    for (int p = 0; p < size * size; ++p)
      image.insert(image.end(), {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0xFF});
    image.resize(image.size() + std::size_t(size) * 4, 0);  // the AND mask: rows of 32 bits, all shown
    images.push_back(image);
  }
  uint32_t offset = 6 + 16 * 2;
  for (std::size_t k = 0; k < images.size(); ++k) {
    const int size = k == 0 ? 16 : 32;
    file.insert(file.end(), {uint8_t(size), uint8_t(size), 0, 0});
    AddLe(file, 1, 2), AddLe(file, 32, 2), AddLe(file, uint32_t(images[k].size()), 4), AddLe(file, offset, 4);
    offset += uint32_t(images[k].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

// The side picture, 150 x 300, 24 bits: evening sky from teal to night blue, a sun, dark hills.
std::vector<uint8_t> SidePictureFile() {
  constexpr int w = 150, h = 300;
  std::vector<uint8_t> file = {'B', 'M'};
  const uint32_t stride = (3 * w + 3) / 4 * 4;
  AddLe(file, 54 + stride * h, 4), AddLe(file, 0, 4), AddLe(file, 54, 4);
  AddLe(file, 40, 4), AddLe(file, w, 4), AddLe(file, h, 4), AddLe(file, 1, 2), AddLe(file, 24, 2);
  file.resize(54, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      COLORREF c = RGB(20 + y / 4, 90 + y / 3, 160 - y / 3);
      if (std::hypot(x - 75, y - 100) < 28) c = kSun;
      if (y > 230 + 12 * std::sin(x / 17.0)) c = RGB(30, 40, 50);
      file.insert(file.end(), {GetBValue(c), GetGValue(c), GetRValue(c)});
    }
    file.resize(file.size() + stride - 3 * w, 0);
  }
  return file;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text);
  return out;
}

// The version record of file as Windows returns it.
struct VersionRecord {
  bool found = false;
  VS_FIXEDFILEINFO fixed{};
  DWORD translation = 0;
  std::vector<uint8_t> data;
  std::string String(const char* name) const {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = L"\\StringFileInfo\\040904B0\\" + Wide(name);
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) return "(none)";
    return Narrow(value);
  }
};

VersionRecord ReadVersionRecord(const std::string& file) {
  VersionRecord record;
  const std::wstring path = Wide(file);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return record;
  record.data.resize(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, record.data.data())) return record;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(record.data.data(), L"\\", &value, &length) && length == sizeof record.fixed)
    std::memcpy(&record.fixed, value, sizeof record.fixed);
  if (VerQueryValueW(record.data.data(), L"\\VarFileInfo\\Translation", &value, &length) && length == 4)
    std::memcpy(&record.translation, value, 4);
  record.found = true;
  return record;
}

// The colour in the middle of an icon's colour bitmap, and its width.
std::pair<COLORREF, int> IconMiddle(HICON icon) {
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return {CLR_INVALID, 0};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, info.hbmColor);
  const COLORREF colour = GetPixel(dc, bitmap.bmWidth / 2, bitmap.bmHeight / 2);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return {colour, bitmap.bmWidth};
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

void ExpectVersionRecord(const std::string& file) {
  const VersionRecord record = ReadVersionRecord(file);
  ASSERT_TRUE(record.found) << file;
  EXPECT_EQ(record.fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(record.fixed.dwFileVersionMS, 0x00020001u);  // 2.1-beta: 2.1.0.0
  EXPECT_EQ(record.fixed.dwFileVersionLS, 0u);
  EXPECT_EQ(record.fixed.dwProductVersionMS, 0x00020001u);
  EXPECT_EQ(record.translation, 0x04B00409u);
  EXPECT_EQ(record.String("CompanyName"), kPublisher);
  EXPECT_EQ(record.String("FileDescription"), kName + " Setup");
  EXPECT_EQ(record.String("FileVersion"), "2.1.0.0");
  EXPECT_EQ(record.String("ProductName"), kName);
  EXPECT_EQ(record.String("ProductVersion"), "2.1-beta");
  EXPECT_EQ(record.String("LegalCopyright"), "(c) 2025 Example Ltd");
  EXPECT_EQ(record.String("OriginalFilename"), "example-setup.exe");
}

void ExpectIcon(const std::string& file) {
  const std::wstring path = Wide(file);
  EXPECT_EQ(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u) << file;
  HICON large = nullptr, small = nullptr;
  EXPECT_GE(ExtractIconExW(path.c_str(), 0, &large, &small, 1), 1u) << file;
  const auto [largeColour, largeWidth] = IconMiddle(large);
  const auto [smallColour, smallWidth] = IconMiddle(small);
  EXPECT_EQ(largeWidth, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(smallWidth, GetSystemMetrics(SM_CXSMICON));
  EXPECT_TRUE(Near(largeColour, kLargeColour, 8)) << std::hex << largeColour;
  // Windows takes the 16 x 16 image for the small icon; Wine 8 scales the 32 x 32 one down.
  EXPECT_TRUE(Near(smallColour, kSmallColour, 8) || Near(smallColour, kLargeColour, 8)) << std::hex << smallColour;
  if (large) DestroyIcon(large);
  if (small) DestroyIcon(small);
}

class Face : public E2eFixture {
 protected:
  Face() : E2eFixture(kWork, kWaitMs) {}

  void Clean() override {
    std::error_code ignored;
    fs::remove_all(kWork, ignored);
    RemoveRecordAndShortcuts(kName, "app.exe");
    DeleteFileA(SharedUninstaller().c_str());
  }

  // The setup file, as kestrin-pack makes it from a project with every face setting (the side picture
  // only with picture).
  std::string MakeSetup(bool picture = true) {
    test::WriteAll(kWork / "app.ico", IconFile());
    test::WriteAll(kWork / "side.bmp", SidePictureFile());
    test::WriteAll(kWork / "source" / "app.exe", test::ReadAll(product_));
    Project project;
    project.Name = kName;
    project.Version = "2.1-beta";
    project.MainExe = "app.exe";
    project.Publisher = kPublisher;
    project.Url = kUrl;
    project.SupportUrl = kHelp;
    project.Copyright = "(c) 2025 Example Ltd";
    project.Icon = kWork / "app.ico";
    if (picture) project.SidePicture = kWork / "side.bmp";
    project.Source = kWork / "source";
    const PackageInput input = PreparePackage(project);
    const ProductFace face = PrepareProductFace(project, "example-setup.exe");
    const std::vector<uint8_t> stub = ApplyProductFace(test::ReadAll(stub_), face);
    programBytes_ = stub.size();
    return Pack(kWork / "example-setup.exe", stub, input.Settings, input.Sources);
  }

  std::size_t programBytes_ = 0;
};

TEST_F(Face, VersionRecordIconAndChecksumAsWindowsReadsThem) {
  const std::string setup = MakeSetup();
  ExpectVersionRecord(setup);
  ExpectIcon(setup);
  // The header's checksum is the program part's, as Windows computes it.
  std::vector<uint8_t> program = test::ReadAll(setup);
  program.resize(programBytes_);
  DWORD inHeader = 0, computed = 0;
  ASSERT_NE(CheckSumMappedFile(program.data(), DWORD(program.size()), &inHeader, &computed), nullptr);
  EXPECT_EQ(inHeader, computed);
  EXPECT_NE(computed, 0u);
}

TEST_F(Face, InstallRecordCarriesPublisherAndLinksAndTheUninstallerTheFace) {
  const std::string setup = MakeSetup();
  const std::string folder = (kWork / "installed").string();
  ASSERT_EQ(Run(setup, "/S /D=" + folder), 0u);
  const std::string key = kUninstall + kName;
  EXPECT_EQ(ReadLocalMachineString(key, "Publisher", "?").value, kPublisher);
  EXPECT_EQ(ReadLocalMachineString(key, "URLInfoAbout", "?").value, kUrl);
  EXPECT_EQ(ReadLocalMachineString(key, "HelpLink", "?").value, kHelp);
  EXPECT_EQ(ReadLocalMachineString(key, "DisplayVersion", "?").value, "2.1-beta");
  // The uninstaller is the program part: it shows the face of the product installed last.
  ExpectVersionRecord(SharedUninstaller());
  ExpectIcon(SharedUninstaller());
  EXPECT_EQ(Run(SharedUninstaller(), "-ui app.exe /S"), 0u);
  EXPECT_EQ(ReadLocalMachineString(key, "Publisher", "gone").value, "gone");
}

// The colours the wizard's welcome page shows at points of its 150 x 300 side picture, wherever the
// picture is stretched to; none when it cannot be seen. The screenshot is kept as shot.
std::vector<COLORREF> SidePictureShows(const std::string& setup, const std::vector<POINT>& points,
                                       const std::string& shot) {
  Process run(setup);
  Window wizard = FindWizard(run.Id());
  HWND picture = wizard ? wizard.Find("Image3") : nullptr;  // the welcome page's
  if (picture == nullptr || !WaitFor([&] { return wizard.Control("Image3").visible; })) return {};
  Sleep(500);  // drawn
  if (!Screenshot(shot, wizard.Handle())) return {};
  const std::vector<uint8_t> png = test::ReadAll(FromUnix("KESTRIN_SCREENSHOTS") + "\\" + shot + ".png");
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 3);
  if (pixels == nullptr) return {};
  RECT window{}, image{};
  GetWindowRect(wizard.Handle(), &window);
  GetWindowRect(picture, &image);
  std::vector<COLORREF> colours;
  for (const POINT& point : points) {
    const int x = image.left - window.left + (image.right - image.left) * point.x / 150;
    const int y = image.top - window.top + (image.bottom - image.top) * point.y / 300;
    const uint8_t* p = pixels + 3 * (std::size_t(y) * width + x);
    colours.push_back(x >= 0 && x < width && y >= 0 && y < height ? RGB(p[0], p[1], p[2]) : CLR_INVALID);
  }
  stbi_image_free(pixels);
  return colours;
}

TEST_F(Face, WizardShowsTheProductsSidePicture) {
  // The sun's middle, at (75, 100).
  const std::vector<COLORREF> shown = SidePictureShows(MakeSetup(), {{75, 100}}, "face-welcome");
  ASSERT_EQ(shown.size(), 1u) << "no picture seen (KESTRIN_SCREENSHOTS names no folder?)";
  EXPECT_TRUE(Near(shown[0], kSun, 24)) << std::hex << shown[0];
}

// Without a picture of the product's, the program's own, which it carries compressed, is shown: the
// same colours as the picture file it is made from, at the sky, the sun and the hills.
TEST_F(Face, WizardShowsItsOwnSidePictureWithoutTheProducts) {
  const std::vector<POINT> points = {{75, 20}, {110, 230}, {40, 290}};
  const std::vector<COLORREF> shown = SidePictureShows(MakeSetup(false), points, "own-picture-welcome");
  ASSERT_EQ(shown.size(), points.size()) << "no picture seen";
  HBITMAP own = HBITMAP(LoadImageA(nullptr, FromUnix("KESTRIN_SIDE_PICTURE").c_str(), IMAGE_BITMAP, 0, 0,
                                   LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ASSERT_NE(own, nullptr) << "KESTRIN_SIDE_PICTURE names no bitmap";
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, own);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const COLORREF expected = GetPixel(memory, points[i].x, points[i].y);
    EXPECT_TRUE(Near(shown[i], expected, 24)) << points[i].x << ", " << points[i].y << ": " << std::hex << shown[i]
                                              << " for " << expected;
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(own);
}

}  // namespace
}  // namespace kestrin::e2e
