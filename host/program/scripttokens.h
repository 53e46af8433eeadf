// The words of one script line. Words are separated by blanks; a word in
// double quotes may hold blanks and the escapes \" \\ \n \r \t and \uXXXX
// (a UTF-16 code unit in hexadecimal; a pair of them gives a character
// beyond the basic plane). Text is UTF-8 throughout.
#pragma once

#include <string>
#include <vector>

// Splits `line` into words; false with a reason in *error for an
// unterminated quote or a bad escape.
bool SplitScriptLine(const std::string& line, std::vector<std::string>& words, std::string* error);

// The form of `text` that SplitScriptLine reads back as one word.
std::string QuoteScriptWord(const std::string& text);
