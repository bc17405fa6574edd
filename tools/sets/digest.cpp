// SHA-1 through libcrypto's one-shot call, and a check of it against a
// known answer before anything is digested.
#include "digest.hpp"

#include <cstdlib>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "hex.hpp"
#include "message.hpp"

std::optional<std::array<unsigned char, 20>> digest_of(std::string_view bytes) {
  std::array<unsigned char, 20> digest{};
  if (SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data()) ==
      nullptr)
    return std::nullopt;
  return digest;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    return {};
  return hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string sha1_fault() {
  // FIPS 180's first example: SHA-1 of "abc".
  constexpr std::array<unsigned char, 20> kAbc = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81,
                                                  0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78, 0x50,
                                                  0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  const auto abc = digest_of("abc");
  if (abc && *abc == kAbc)
    return "";
  const char* conf = std::getenv("OPENSSL_CONF");
  const std::string which =
      conf != nullptr ? "OPENSSL_CONF=" + printable(conf) : "the system's openssl.cnf";
  return std::string(abc ? "OpenSSL's SHA-1 gives a wrong digest" : "OpenSSL computes no SHA-1") +
         " under " + which +
         ", so no password can be digested: unset OPENSSL_CONF or name a configuration that "
         "activates the default provider";
}
