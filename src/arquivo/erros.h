#pragma once
// What a system error means, told in Portuguese whatever the system's language, with the
// system's own text kept beside it for whoever must look deeper. Qt-free, so the printing
// backends can use it too.

#include <string>
#include <string_view>

namespace medifolha::arquivo {

// The cause behind a POSIX error number, in Portuguese; empty when it is not one of the causes a
// person meets (missing, refused, full, read-only, quota, disk failure, held by another program).
std::string_view causa_posix(int numero);
// The same for a Windows (Win32) error code.
std::string_view causa_windows(unsigned long codigo);

// "<causa> (<o texto do sistema>)"; the system's text alone when there is no cause to tell, and
// the cause alone when the system gave no text.
std::string descrever_erro(std::string_view causa, std::string_view do_sistema);

// `texto` with every line break (CR, LF, VT, FF, NEL, U+2028, U+2029) replaced by a blank, so a
// path or a library's message holding one cannot split a report in two.
std::string em_uma_linha(std::string_view texto);

#ifdef _WIN32
// A Windows wide string in UTF-8, and back.
std::string utf8_de(std::wstring_view texto);
std::wstring utf16_de(std::string_view texto);
// Windows' own text for a Win32 error code, in the system's language, in UTF-8; empty when it
// has none.
std::string texto_do_sistema_windows(unsigned long codigo);
// A Win32 error code told as descrever_erro tells it: the Portuguese cause, then Windows' own
// text (in the system's language); `desconhecido` when there is neither.
std::string descrever_erro_windows(unsigned long codigo, std::string_view desconhecido);
#endif

} // namespace medifolha::arquivo
