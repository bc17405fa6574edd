#pragma once

// A macOS program's export list cut down to what its loader needs. Zig's
// linker exports every global symbol of a program, hidden ones included: the
// dialogue's own names and OpenSSL's and libc++'s, each with its address, for
// any disassembler to label. The strip tools empty the symbol table but copy
// the export list as it is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"

// `program` (a 64-bit Mach-O executable) with an export trie that holds at
// most __mh_execute_header, as it was, the rest of the old trie's room
// zeroed; nothing else of the file moves. A signature over the file is stale
// afterwards: the program must be signed again. None, and what is wrong, when
// the file is no such program or its trie cannot be read.
Outcome<std::string> without_exports(std::string program);

// Every name the export trie of `program` holds, in the trie's order; none,
// and why, as above.
Outcome<std::vector<std::string>> exported_names(std::string_view program);
