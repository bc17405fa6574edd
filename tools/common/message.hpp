#pragma once

// The instructor's command's messages: each one line on standard error that
// says what is wrong and what to do, names escaped once (csv.hpp's shown()).

#include <string_view>

// What every message of passgate-variant starts with.
inline constexpr std::string_view kPrefix = "passgate-variant: ";
