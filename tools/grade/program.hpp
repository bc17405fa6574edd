#pragma once

// Reading ELF, PE and Mach-O program files: their kind, sections and
// addresses, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What kind of program a file is: its format and the machine it is built for.
struct Kind {
  enum Format { kNone, kElf, kPe, kMachO } format = kNone;
  std::uint16_t machine =
      0;  // ELF e_machine, PE Machine, or Mach-O's CPU type without its 64-bit flag

  // "ELF x86-64", "PE x86-64", "ELF aarch64", "Mach-O arm64", ...; "no
  // program" for kNone.
  std::string name() const;
  // Whether programs of this kind are built at all (a row of the platforms):
  // any other kind in a hand-in is a header someone changed.
  bool built() const;
  bool operator==(const Kind& other) const {
    return format == other.format && machine == other.machine;
  }
  bool operator!=(const Kind& other) const { return !(*this == other); }
};

struct Section {
  std::string name;
  std::size_t offset = 0;     // in the file
  std::size_t size = 0;       // bytes in the file; 0 for a section that holds none
  std::uint64_t address = 0;  // where its first byte is in memory, as a disassembler shows it
  bool loaded = false;        // mapped into memory when the program runs
  bool writable = false;
  bool executable = false;
};

// A Mach-O program's code signature: what a signing tool writes anew, and so
// no part of the program. Its blob runs from `offset` to the end of the file;
// `fields` are the header's fields that give the blob's size (offset, length).
struct Signature {
  std::size_t offset = 0;
  std::vector<std::pair<std::size_t, std::size_t>> fields;
};

// A program file as its headers describe it. Reading never fails: whatever the
// bytes, the result is a kind (kNone when the headers are not a program's) and
// the sections whose offset and size lie wholly inside the file.
struct Program {
  Kind kind;
  std::vector<Section> sections;
  bool symbols = false;  // it carries symbols of its own (ELF .symtab, PE COFF symbols, Mach-O
                         // defined symbols)
  std::optional<Signature> signature;  // a Mach-O program's, when it is signed

  // The section whose file bytes hold [offset, offset + size), or nullptr.
  const Section* holding(std::size_t offset, std::size_t size = 1) const;
  // The name of the section at `offset`, or "headers" outside every section.
  std::string where(std::size_t offset) const;
  // The address a disassembler shows for the byte at file offset `offset`
  // (ELF: its virtual address; PE: image base + RVA), or 0 when no loaded
  // section holds it.
  std::uint64_t address(std::size_t offset) const;
};

Program read_program(std::string_view bytes);

// The bytes of `bytes` that are the program's: for a signed Mach-O program,
// those before its signature, with the fields that give the signature's size
// zeroed; all of them for any other.
std::string unsigned_part(std::string_view bytes, const Program& program);
// The same in place, for bytes that are kept.
void drop_signature(std::string& bytes, const Program& program);

// A signed Mach-O program `bytes` as it was before a signer added the
// signature, to compare with `reference`, the same program unsigned (an
// Intel Mac runs unsigned programs, and a student may sign one all the
// same): its unsigned part, the signature's load command taken out where a
// signer puts it (after the others), __LINKEDIT's sizes as `reference` has
// them, and the signer's padding dropped.
std::string unsigned_like(std::string_view bytes, const Program& program,
                          std::string_view reference);

// Whether a macOS program on Apple silicon runs as it is: it is signed, and
// every page hash of every code directory matches its page. macOS kills one
// that does not ("Killed: 9").
bool signature_holds(std::string_view bytes, const Program& program);

// Whether programs of `kind` run only when signed (Mach-O arm64).
bool needs_signature(const Kind& kind);

// One program of a universal (fat) Mach-O file.
struct Slice {
  std::string name;  // "arm64", "x86_64", or "cputype N"; "#2" after a second of one
  std::size_t offset = 0, size = 0;
};
// The slices of a universal Mach-O file (32- or 64-bit offsets) that holds
// 1 to 16 of them, each wholly inside `bytes`; empty for any other file.
std::vector<Slice> fat_slices(std::string_view bytes);
