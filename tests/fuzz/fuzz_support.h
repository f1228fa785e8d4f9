// Shared by the fuzz targets: stopping loudly, the process's open descriptors, and an input file
// that lives in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrin::fuzz {

// Stops the run with a message: an invariant broke, or the target cannot test what it should.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz target: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Require(bool holds, const std::string& what) {
  if (!holds) Fail(what);
}

// Entries of /proc/self/fd: what the process has open.
inline std::size_t OpenDescriptors() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
    ++count;
  Require(!error, "cannot list /proc/self/fd: " + error.message());
  return count;
}

// A file in memory (memfd) that holds each input in turn, named by its /proc path so that code
// which opens files by name reads it. Made once per process; its own descriptor stays open.
class InputFile {
 public:
  InputFile() {
    fd_ = memfd_create("kestrin-fuzz-input", MFD_CLOEXEC);
    Require(fd_ >= 0, "cannot make the input file (memfd_create)");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  // Replaces the content with the input; stops the run when it cannot.
  const std::string& Write(const uint8_t* data, std::size_t size) {
    Require(ftruncate(fd_, 0) == 0, "cannot empty the input file");
    for (std::size_t done = 0; done < size;) {
      const ssize_t wrote = pwrite(fd_, data + done, size - done, off_t(done));
      Require(wrote > 0, "cannot write the input file");
      done += std::size_t(wrote);
    }
    return path_;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace kestrin::fuzz
