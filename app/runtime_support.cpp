// The C++ run-time support setup.exe needs, without the library's exception machinery: setup.exe is
// built without exceptions, and the library's own allocation and bounds failures would otherwise
// bring the unwinder, the type records and the library's string code into the program (more than
// the rest of it together). Memory comes from the C runtime's heap; a failure that a program
// built with exceptions would raise (out of memory, a container asked for more than it can hold)
// ends setup.exe with its message for an unexpected error.
#include <cstdlib>
#include <new>

#include "app/unexpected_error.h"

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  kestrin::StopOnUnexpectedError();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace std {
// Defined here so that the library's own definition, which comes with its new-handler code and an
// unwind table section, stays out of the program.
const nothrow_t nothrow{};

void __throw_bad_alloc() { kestrin::StopOnUnexpectedError(); }
void __throw_bad_array_new_length() { kestrin::StopOnUnexpectedError(); }
void __throw_length_error(const char*) { kestrin::StopOnUnexpectedError(); }
void __throw_logic_error(const char*) { kestrin::StopOnUnexpectedError(); }
void __throw_out_of_range(const char*) { kestrin::StopOnUnexpectedError(); }
void __throw_out_of_range_fmt(const char*, ...) { kestrin::StopOnUnexpectedError(); }
void __throw_invalid_argument(const char*) { kestrin::StopOnUnexpectedError(); }
void __throw_bad_function_call() { kestrin::StopOnUnexpectedError(); }
}  // namespace std

// A call of a pure virtual function (an object used while it is being destroyed).
extern "C" void __cxa_pure_virtual() { kestrin::StopOnUnexpectedError(); }
