// Seeded generator of file-like content: lines of text from a small vocabulary with skewed word
// frequencies, some lines repeated from earlier, runs of structured binary records and a little
// noise. Its compressibility is close to that of mixed program and data files.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kestrin::test {

inline std::vector<uint8_t> SampleData(std::size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int w = 0; w < 400; ++w) {
    std::string word;
    int length = 2 + int(rng() % 9);
    for (int k = 0; k < length; ++k) word += char('a' + rng() % 26);
    words.push_back(word);
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    switch (rng() % 8) {
      case 0: {  // binary records: a counter, a small value and fixed padding
        uint32_t base = rng();
        for (int r = 0; r < 32; ++r) {
          uint32_t v = base + uint32_t(r) * 16;
          for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
          out.push_back(uint8_t(rng() % 4));
          out.insert(out.end(), 3, 0);
        }
        break;
      }
      case 1:  // noise, now and then
        if (rng() % 4 == 0)
          for (int r = 0; r < 48; ++r) out.push_back(uint8_t(rng()));
        break;
      case 2:  // a line seen a little earlier, as in source code, logs and tables
      case 3:
        if (out.size() > 400) {
          std::size_t from = out.size() - 64 - rng() % 320;
          std::size_t length = 16 + rng() % 48;
          for (std::size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
        }
        break;
      default:  // a line of text
        for (int r = 0; r < 12; ++r) {
          // Squaring a uniform value skews the choice towards the first words.
          double u = double(rng()) / 4294967296.0;
          out.insert(out.end(), words[std::size_t(u * u * words.size())].begin(),
                     words[std::size_t(u * u * words.size())].end());
          out.push_back(r == 11 ? '\n' : ' ');
        }
    }
  }
  out.resize(size);
  return out;
}

}  // namespace kestrin::test
