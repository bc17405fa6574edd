#pragma once

// The manual pages' synopses and options and the bash completion, written
// from the command line's own definitions, so that none of them can say
// otherwise than --help.

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

// The bash completion of `app`: its commands, and each command's options.
std::string completion_script(const CLI::App& app);

// The manual page `page` (its file name, e.g. passgate-variant-roster.1) from
// its template `text`: a line ".\" synopsis" becomes the synopsis of its
// command, and a line ".\" options" its OPTIONS section, heading included,
// when it has any (the tool's own options, for passgate-variant.1). Empty when a command's page has
// no such line, or the page names no command of `app`.
std::string manual_page(const CLI::App& app, std::string_view page, std::string_view text);
