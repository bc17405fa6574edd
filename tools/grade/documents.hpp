#pragma once

// The text of the documents students hand in their answers in: RTF (as
// TextEdit and Word save it), read here, and PDF, whose text layer poppler's
// pdftotext reads, run as a program of its own on a private copy of the
// bytes, bounded in time, memory and output. A document is only read: its
// text becomes answers like any other text.

#include <string>
#include <string_view>

#include "outcome.hpp"

// The text of an RTF document: its paragraphs as lines, hex escapes as
// Windows-1252 (the code page TextEdit and Word write for Western text; they
// write other characters as \u), \u characters as UTF-8; fonts, colours,
// styles, pictures and every \* destination left out. None when it nests
// deeper than any editor writes (256 groups).
Outcome<std::string> rtf_text(std::string_view rtf);

// The text layer of a PDF, as pdftotext -enc UTF-8 writes it, at most
// kMaxDocumentText bytes. Its faults: pdftotext is not installed, the PDF is
// encrypted or broken, it ran past its time or memory, or the text layer is
// empty (a scan).
inline constexpr std::size_t kMaxDocumentText = std::size_t{1} << 20;
// How many documents of one submission are read: more is no honest hand-in's.
inline constexpr std::size_t kDocumentsPerSubmission = 4;
Outcome<std::string> pdf_text(std::string_view pdf);
