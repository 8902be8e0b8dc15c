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

// What para_winansi prints for the one character `c` when it is not in the encoding: its
// close equivalent, "?", or nothing for an invisible one. WinAnsi bytes.
std::string substituto_winansi(char32_t c);

// Whether `c` is drawn as itself (white space counts: it is drawn as a blank).
bool desenhavel_em_winansi(char32_t c);

// Width in points of WinAnsi text in Helvetica (or Helvetica-Bold) at `tamanho`, from the
// fonts' own advances. Throws mupdf::ErroMupdf if MuPDF fails.
double largura_texto(std::string_view winansi, bool negrito, double tamanho);

} // namespace medifolha::documento
