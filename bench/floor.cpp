// The floor of the gate's design for a huge word: the word's bytes written into
// fresh memory, then one SHA-1 over them. Reads the bytes from standard input in
// large blocks, as the gate does, but without the word extraction.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/sha.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  const std::size_t size = std::strtoull(argv[1], nullptr, 10);
  auto* word = static_cast<unsigned char*>(std::malloc(size));
  if (word == nullptr)
    return 1;
  std::size_t have = 0;
  while (have < size) {
    const ssize_t n = read(0, word + have, size - have < (1 << 20) ? size - have : 1 << 20);
    if (n <= 0)
      break;
    have += static_cast<std::size_t>(n);
  }
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(word, have, digest);
  std::printf("%02x\n", digest[0]);
  std::free(word);
  return 0;
}
