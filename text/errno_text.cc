#include "text/errno_text.h"

#include <array>
#include <cstring>

namespace trawler {

std::string ErrnoText(int error) {
  // glibc's strerror_r (the GNU form, which C++ builds get): it returns its own constant
  // text or writes into `buffer`, so no other thread's call can change it under us.
  std::array<char, 256> buffer{};
  return strerror_r(error, buffer.data(), buffer.size());
}

}  // namespace trawler
