#pragma once

// The checks of the server front end's fields, as the toolkit's dialog data
// validation words them: a refusal names the limits, and the dialog then
// focuses the field and neither starts nor saves.

#include <string>

namespace ServerFields
{
// A whole-number field: optional blanks, an optional sign, decimal digits.
// "" when the text is a number in [lo, hi] (value set), else the message.
std::string CheckInteger(std::string const& text, long lo, long hi, long& value);
// A text of at most max characters: "" when it fits, else the message.
std::string CheckLength(std::string const& text, std::size_t max);
// One step of a spinner: value + step clamped to [lo, hi]; a text that is
// no number steps from lo.
long Step(std::string const& text, long step, long lo, long hi);
} // namespace ServerFields
