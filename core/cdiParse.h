// Whole numbers read from text: the one integer parser of the program.
#pragma once

#include <string>

// A base-10 integer that fills the whole text. Leading blanks and a sign are taken
// as formatted input takes them, unless digitsOnly asks for nothing but digits
// (settings from the environment, numbers in file names). An empty text, trailing
// characters and numbers outside the range of long long are refused; value is then
// unchanged.
bool cdiParseInteger(const std::string& text, long long& value, bool digitsOnly = false);
