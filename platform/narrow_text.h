// The code set of the calling thread's narrow (char) text, as the C library
// converts it: unixODBC converts the wide calls of a driver that has only
// narrow ones by the code set current when a connection handle is made, and
// under the "C" locale a program starts in it would take every letter
// beyond ASCII for Latin-1, or drop it.
// posix/ or windows/ answers.
#pragma once

namespace banslip {

// While it lives, the calling thread's narrow text is UTF-8, where the
// system lets one thread choose it (a thread locale on Linux); the rest of
// the process keeps its own. Nothing on Windows, whose driver manager
// converts by the code page of the system, as its drivers expect.
class NarrowTextAsUtf8 {
 public:
  NarrowTextAsUtf8();
  ~NarrowTextAsUtf8();
  NarrowTextAsUtf8(const NarrowTextAsUtf8&) = delete;
  NarrowTextAsUtf8& operator=(const NarrowTextAsUtf8&) = delete;

 private:
  void* own_ = nullptr;
  void* previous_ = nullptr;
};

}  // namespace banslip
