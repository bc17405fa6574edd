#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writes `text` to `file` whole or not at all: a temporary file beside it is
// filled, flushed to disk and renamed over it. With `replace` false an existing
// file is left alone and reported. Returns an empty string or what went wrong.
std::string write_whole(const std::filesystem::path& file, std::string_view text,
                        unsigned mode = 0644, bool replace = true);
