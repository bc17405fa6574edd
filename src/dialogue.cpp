#include <cstddef>
#include <exception>
#include <iostream>
#include <string>

#include <openssl/sha.h>

#include "input.hpp"
#include "quiet.hpp"
#include "variant.hpp"

int main() {
  const InputBuffer input;
  std::string word;
  // A word from a file is no longer than what is left of the file; room for that
  // up front spares copies as the word grows. Without the room it grows as usual.
  try {
    word.reserve(input_left());
  } catch (const std::exception&) {
  }
  std::cout << "Quennick (Varnholt Assignment 4, Task 4)." << std::endl;
  {
    // Quiet before the prompt can show: where standard output is unbuffered, as
    // on a Windows console, the prompt shows at once, and typing may follow.
    const QuietInput quiet;
    std::cout << "Please enter password:";
    std::cin >> word;
  }
  // Gives back the room a short word from a big file did not use, before the
  // digest needs memory of its own. A word that filled most of it keeps it:
  // moving it would cost a copy of the word.
  if (word.capacity() / 2 > word.size())
    word.shrink_to_fit();

  unsigned char digest[SHA_DIGEST_LENGTH] = {};
  const unsigned char* expected = passgate_expected;
  // Hides where the pointer comes from, so that the compiler keeps the whole
  // digest block in the program and reads the 20 bytes from it at run time.
  asm("" : "+r"(expected));
  // A failed digest leaves the buffer untouched and must never grant.
  bool granted =
      SHA1(reinterpret_cast<const unsigned char*>(word.data()), word.size(), digest) != nullptr;
  for (std::size_t i = 0; granted && i < SHA_DIGEST_LENGTH; ++i)
    granted = expected[i] == digest[i];

  if (granted) {
    std::cout << passgate_greeting << std::endl;
    std::cout << "You successfully logged in!!!" << std::endl;
  } else {
    std::cout << "Access denined!" << std::endl;
  }
  std::cin.ignore(1);
  std::cin.get();
  return 0;
}
