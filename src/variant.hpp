#pragma once

// Supplied by each variant's generated source: the whole greeting line, and the
// position of the expected digest inside the variant's digest block.
extern const char passgate_greeting[];
extern const unsigned char* const passgate_expected;
