#pragma once

// Program names made from people's names, for rosters that give none.

#include <string>
#include <string_view>
#include <vector>

#include "enrol.hpp"
#include "roster.hpp"

// `person` (UTF-8) as a program name: transliterated to plain ASCII by ICU
// (García Márquez, José -> garcia_marquez_jose; Søren -> soren; Yılmaz ->
// yilmaz), lower case, apostrophes dropped, every other run of characters
// that are not letters or digits one '_', at most 60 characters, and
// starting with a letter. Throws std::runtime_error when ICU has no
// transliterator.
std::string name_from(std::string_view person);

// Gives each row of `rows` without a name one: the name of the student of the
// class who has the row's identifier already (a set or a row of the key), so
// that a grown or re-sorted export names every student as before; else one
// made from its name_basis, followed by _2, _3, ... when the class or an
// earlier row has it already (letter case aside).
// `former`: rows of students withdrawn earlier, whose names come back with them.
void assign_names(std::vector<RosterRow>& rows, const Class& current,
                  const std::vector<RosterRow>& former = {});
