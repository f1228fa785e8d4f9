// Runs a fuzz target over every file of the folders (or files) named on the command line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Each target defines this with C linkage, so one runner links with whichever target is built.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  int runs = 0;
  for (int a = 1; a < argc; ++a) {
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(argv[a])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[a])) inputs.push_back(entry.path());
    } else {
      inputs.emplace_back(argv[a]);
    }
    for (const auto& path : inputs) {
      std::ifstream in(path, std::ios::binary);
      // The parentheses around the first iterator keep this from parsing as a function
      // declaration.
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The result is ignored because a target reports a broken check by aborting, which ends the
      // run at that input.
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++runs;
    }
  }
  std::printf("%d inputs ran\n", runs);
  // No arguments or only empty folders give 1, so a run that tested nothing does not pass.
  return runs > 0 ? 0 : 1;
}
