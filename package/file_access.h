// Byte-granular file access for the setup file and the files it installs.
//
// The caller owns a PackageFileHandle and passes it to every routine. Failures come back as
// results (false, 0 bytes, 0 or -1) and never as exceptions; a caller that needs a whole amount
// compares the bytes delivered with the amount it asked for. Counts are signed 32-bit, positions
// and sizes signed 64-bit. Windows has one body of these routines, POSIX (the portable tools)
// another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

enum class FileOpenState : uint8_t { Closed, Read, Write, ReadWrite };

struct PackageFileHandle {
  // Only the name's first byte is set: the rest is written when a file is opened. (Zeroing all of
  // it made every handle a copy of a 788-byte template stored in setup.exe.)
  PackageFileHandle() { Name[0] = '\0'; }
  intptr_t Os = -1;  // HANDLE on Windows, descriptor on POSIX
  FileOpenState State = FileOpenState::Closed;
  char Name[260 * 3];  // the name opened, UTF-8; longer names than 259 characters are refused
};

// Names are UTF-8 on every system (Windows opens them through the UTF-16 calls). Both opens refuse
// a name longer than 259 characters, counted in UTF-16 units as Windows counts them (false,
// nothing opened or created).
// Opens an existing file for reading, sharing reading and writing with other opens.
bool OpenForRead(PackageFileHandle& file, std::string_view name);
// Creates the file, or empties an existing one, open for reading and writing.
bool CreateForWrite(PackageFileHandle& file, std::string_view name);
// Like CreateForWrite, but fails when a file of that name exists already.
bool CreateNewForWrite(PackageFileHandle& file, std::string_view name);
// Reads up to count bytes at the current position; count becomes the bytes read, which is also
// the result. 0 on an error or when the file is not open.
int32_t ReadBlock(PackageFileHandle& file, void* buffer, int32_t& count);
// Seek64 to position, then ReadBlock. A failed seek is not examined: the read then takes place at
// the current position.
int32_t ReadBlockAt(PackageFileHandle& file, void* buffer, int32_t& count, int64_t position);
// True only when all count bytes were written.
bool WriteBlock(PackageFileHandle& file, const void* buffer, int32_t count);
// Closes the file; any error, or a handle that is not open, is ignored.
void CloseQuiet(PackageFileHandle& file);
int64_t FileSize64(PackageFileHandle& file);  // 0 when it cannot be told
int64_t FilePos64(PackageFileHandle& file);   // -1 when it cannot be told
bool Seek64(PackageFileHandle& file, int64_t position);
// The whole content of a small file (a list, a password): false when it cannot be opened, is
// larger than maxBytes, or cannot be read to its end.
bool ReadWholeFile(std::string_view name, std::string& text, int64_t maxBytes);

#ifdef _WIN32
// The 64-bit entry points GetFileSizeEx and SetFilePointerEx are looked up in kernel32 by name
// when the program starts; without them the 32-bit calls serve, and positions from 2 GiB on
// cannot be reached. Tests switch between the two ways with these.
void LoadFileEntryPoints();
void ClearFileEntryPoints();
bool FileEntryPointsLoaded();
#endif

}  // namespace kestrin
