// Drawing passwords and filler with OpenSSL's random generator.
#include "random.hpp"

#include <stdexcept>

#include <openssl/rand.h>

namespace {

// A uniform value below `n` (1 to 256): bytes past the largest multiple of n
// are drawn again, so no value is favoured.
std::size_t below(std::size_t n) {
  const std::size_t limit = 256 - 256 % n;
  for (;;) {
    unsigned char byte;
    if (RAND_bytes(&byte, 1) != 1)
      throw std::runtime_error("the random generator failed");
    if (byte < limit)
      return byte % n;
  }
}

}  // namespace

std::size_t draw_between(std::size_t low, std::size_t high) {
  if (high < low || high - low >= 256)
    throw std::invalid_argument("range too wide to draw from");
  return low + below(high - low + 1);
}

std::string draw_from(std::string_view alphabet, std::size_t count) {
  std::string out(count, '\0');
  for (char& c : out)
    c = alphabet[below(alphabet.size())];
  return out;
}

std::string draw_password() {
  return draw_from("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 20);
}
