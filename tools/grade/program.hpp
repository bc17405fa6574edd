#pragma once

// Reading ELF and PE program files: their kind, sections and addresses,
// whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What kind of program a file is: its format and the machine it is built for.
struct Kind {
  enum Format { kNone, kElf, kPe } format = kNone;
  std::uint16_t machine = 0;  // ELF e_machine or PE Machine

  // "ELF x86-64", "PE x86-64", "ELF aarch64", ...; "no program" for kNone.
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

// A program file as its headers describe it. Reading never fails: whatever the
// bytes, the result is a kind (kNone when the headers are not a program's) and
// the sections whose offset and size lie wholly inside the file.
struct Program {
  Kind kind;
  std::vector<Section> sections;
  bool symbols = false;  // it carries a symbol table (ELF .symtab, PE COFF symbols)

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
