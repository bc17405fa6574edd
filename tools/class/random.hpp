#pragma once

// Drawing passwords and filler with OpenSSL's random generator.

#include <cstddef>
#include <string>
#include <string_view>

// Draws from libcrypto's cryptographic generator, every outcome equally likely.
// Throws std::runtime_error if the generator fails.
std::size_t draw_between(std::size_t low, std::size_t high);
std::string draw_from(std::string_view alphabet, std::size_t count);

// Letters and digits, 20 of them: about 119 bits.
std::string draw_password();
