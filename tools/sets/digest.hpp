#pragma once

// The digest a set holds: SHA-1 from OpenSSL's libcrypto, which a
// configuration (OPENSSL_CONF) can leave without any provider of it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

// SHA-1 of `bytes`; nullopt when the library computes none.
std::optional<std::array<unsigned char, 20>> digest_of(std::string_view bytes);

// SHA-256 of `bytes` as lower-case hex; empty when the library computes none.
std::string sha256_hex(std::string_view bytes);

// Empty when the library gives SHA-1's known answer; else what is wrong and
// what to do, one line.
std::string sha1_fault();
