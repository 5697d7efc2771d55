#pragma once

#include <QString>

// Direction of ScrambleText.
namespace ScrambleMode {
constexpr int Scramble = 0;
constexpr int Unscramble = 1;
} // namespace ScrambleMode

// Substitution table of ScrambleText.
namespace ScrambleTable {
constexpr int Passwords = 0;
constexpr int Settings = 1;
} // namespace ScrambleTable

// The reversible character substitution of stored settings values: each character from "#" (35) to
// "~" (126) is replaced through the table; every other character passes unchanged, and so does the whole
// text for a direction other than 0 or 1. The result has the length of the text.
QString ScrambleText(const QString& text, int direction, int table);

namespace modSecurity {
// The substitution table of a table number (92 characters, for codes 35 to 126); empty for an
// unknown number.
QString substitutionTable(int table);
} // namespace modSecurity
