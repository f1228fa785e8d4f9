// POSIX body of the file routines, for the portable tools.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "package/file_access.h"
#include "package/file_access_common.h"

namespace kestrin {

namespace {

int Fd(const PackageFileHandle& file) { return static_cast<int>(file.Os); }

// Os and State change only on success, but Name is overwritten even when the open fails. The
// handle must not be open already, or its old descriptor would be lost.
bool Open(PackageFileHandle& file, std::string_view name, int flags, FileOpenState state) {
  const char* path = detail::StoreFileName(file, name);
  if (path == nullptr) return false;
  // The mode counts only when a file is created, and the process's umask narrows it. O_CLOEXEC
  // keeps the descriptor from programs this one starts.
  int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat info;
  // A read-only open of a directory succeeds on POSIX, so directories are turned away here.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  file.Os = fd;
  file.State = state;
  return true;
}

}  // namespace

bool OpenForRead(PackageFileHandle& file, std::string_view name) {
  return Open(file, name, O_RDONLY, FileOpenState::Read);
}

bool CreateForWrite(PackageFileHandle& file, std::string_view name) {
  return Open(file, name, O_RDWR | O_CREAT | O_TRUNC, FileOpenState::ReadWrite);
}

// O_EXCL makes the existence test and the creation one step, so no other process can create the
// file in between.
bool CreateNewForWrite(PackageFileHandle& file, std::string_view name) {
  return Open(file, name, O_RDWR | O_CREAT | O_EXCL, FileOpenState::ReadWrite);
}

// Loops because read may deliver less than asked before the end of the file. An error on a later
// pass discards the bytes already counted and reports 0, though buffer may have been partly
// overwritten.
int32_t ReadBlock(PackageFileHandle& file, void* buffer, int32_t& count) {
  int32_t wanted = count;
  count = 0;
  if (!detail::CanRead(file) || wanted <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  while (count < wanted) {
    ssize_t got = ::read(Fd(file), out + count, std::size_t(wanted - count));
    // A signal interrupted the call before any byte arrived, so the same request is repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      count = 0;
      return 0;
    }
    if (got == 0) break;  // end of file
    count += int32_t(got);
  }
  return count;
}

// A count of 0 succeeds without a system call. On failure, part of the data may already be in the
// file.
bool WriteBlock(PackageFileHandle& file, const void* buffer, int32_t count) {
  if (!detail::CanWrite(file) || count < 0) return false;
  const auto* in = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < count) {
    ssize_t wrote = ::write(Fd(file), in + done, std::size_t(count - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += int32_t(wrote);
  }
  return true;
}

// Resetting State makes a second call do nothing, which OwnedFile's destructor relies on after an
// explicit close.
void CloseQuiet(PackageFileHandle& file) {
  if (file.State != FileOpenState::Closed) ::close(Fd(file));
  file.State = FileOpenState::Closed;
  file.Os = -1;
}

int64_t FileSize64(PackageFileHandle& file) {
  struct stat info;
  if (file.State == FileOpenState::Closed || ::fstat(Fd(file), &info) != 0) return 0;
  return int64_t(info.st_size);
}

// Moving by 0 from the current position changes nothing and returns where the file stands.
int64_t FilePos64(PackageFileHandle& file) {
  if (file.State == FileOpenState::Closed) return -1;
  off_t position = ::lseek(Fd(file), 0, SEEK_CUR);
  return position < 0 ? -1 : int64_t(position);
}

bool Seek64(PackageFileHandle& file, int64_t position) {
  if (file.State == FileOpenState::Closed || position < 0) return false;
  return ::lseek(Fd(file), off_t(position), SEEK_SET) >= 0;
}

}  // namespace kestrin
