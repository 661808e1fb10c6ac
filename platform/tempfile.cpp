/*
 * Creates a new, randomly named file in the target's own directory, trying again only when the
 * name is taken, up to 100 times.
 */
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

int createBeside(const char* target, int mode, std::string* temp) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string_view t(target);
  size_t slash = t.find_last_of("/\\");
  size_t baseAt = slash == std::string_view::npos ? 0 : slash + 1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(t.substr(0, baseAt));
    name += '.';
    name += t.substr(baseAt);
    name += '.';
    unsigned char random[6] = {};
    randomBytes(random, sizeof random);
    // The terminating zero is left out of the count, which gives 62 letters: a byte of 200 picks
    // index 14, the letter O.
    for (unsigned char r : random) name += letters[r % (sizeof letters - 1)];
    int fd = createNewFile(name.c_str(), mode);
    if (fd >= 0) {
      *temp = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace platform
