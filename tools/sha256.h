// SHA-256 (FIPS 180-4), for the hash a winget manifest gives of the setup file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrin {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  std::array<uint8_t, 32> Finish();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[8];
  uint8_t buffer_[64];
  std::size_t buffered_ = 0;
  uint64_t length_ = 0;
};

// The file's SHA-256 as 64 upper-case hexadecimal digits, as winget manifests write it. Throws
// std::runtime_error when the file cannot be read.
std::string FileSha256(const std::filesystem::path& file);

}  // namespace kestrin
