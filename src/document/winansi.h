#pragma once
// Text as the page's standard fonts can draw it.

#include <string>
#include <string_view>

namespace medifolha::documento {

// Converts UTF-8 text to the bytes of WinAnsiEncoding (Windows-1252) used by the page's
// Helvetica fonts. The text is composed (NFC) first; a character still outside the encoding
// becomes a close equivalent where there is an obvious one ('≥' -> ">=", a dash -> '-', 'ő'
// -> 'o', any white space -> ' '), invisible characters (controls, format characters, lone
// combining marks) are dropped, and anything else becomes '?'.
std::string para_winansi(std::string_view utf8);

} // namespace medifolha::documento
