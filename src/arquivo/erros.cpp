/*
 * Turns system error numbers into Portuguese sentences. Two switches, one for POSIX and one for
 * Win32, lead to the same set of constants, so the same trouble reads alike on both systems. A
 * number they do not list gives an empty view, which descrever_erro takes as the sign to use the
 * system's text alone. On Windows, helpers fetch that text, convert it to UTF-8 and pass it down
 * the same path. No state is kept between calls.
 */
#include "arquivo/erros.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>

namespace medifolha::arquivo {

namespace {

// The causes are literals, so a view of one stays valid for the whole run and can be returned
// without a copy.
constexpr std::string_view NAO_ENCONTRADO = "arquivo ou pasta não encontrado";
constexpr std::string_view SEM_PERMISSAO = "permissão negada";
constexpr std::string_view SEM_ESPACO = "não há espaço livre no disco";
constexpr std::string_view SOMENTE_LEITURA = "o disco ou a pasta é somente leitura";
constexpr std::string_view COTA = "a cota de disco do usuário se esgotou";
constexpr std::string_view ERRO_DISCO = "erro de leitura ou gravação no disco";
constexpr std::string_view EM_USO = "o arquivo está em uso por outro programa";
constexpr std::string_view ABERTOS_DEMAIS = "há arquivos abertos demais";
constexpr std::string_view GRANDE_DEMAIS = "o arquivo ficou grande demais";
constexpr std::string_view NOME_LONGO = "o nome do arquivo é longo demais";
constexpr std::string_view JA_EXISTE = "já existe um arquivo com esse nome";

} // namespace

std::string_view causa_posix(int numero) {
    switch (numero) {
    case ENOENT:
    // ENOTDIR comes when a path goes through something that is no folder, as "a.txt/b" does when
    // a.txt is a file; for the reader, nothing is there.
    case ENOTDIR:
        return NAO_ENCONTRADO;
    case EACCES:
    case EPERM:
        return SEM_PERMISSAO;
    case ENOSPC:
        return SEM_ESPACO;
    case EROFS:
        return SOMENTE_LEITURA;
#ifdef EDQUOT
    // Not every system defines this number, hence the guard.
    case EDQUOT:
        return COTA;
#endif
    case EIO:
        return ERRO_DISCO;
#ifdef ETXTBSY
    // Falls through to EBUSY, so the label can vanish where the number is not defined.
    case ETXTBSY:
#endif
    case EBUSY:
        return EM_USO;
    case EMFILE:
    // EMFILE is the process's own limit, ENFILE the whole system's.
    case ENFILE:
        return ABERTOS_DEMAIS;
    case EFBIG:
        return GRANDE_DEMAIS;
    case ENAMETOOLONG:
        return NOME_LONGO;
    case EEXIST:
        return JA_EXISTE;
    default:
        return {};
    }
}

// The numbers of winerror.h, so that this compiles (and is tested) everywhere.
std::string_view causa_windows(unsigned long codigo) {
    switch (codigo) {
    // A drive or a network share that cannot be found is told the same way as a missing file.
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 15:  // ERROR_INVALID_DRIVE
    case 53:  // ERROR_BAD_NETPATH
    case 67:  // ERROR_BAD_NET_NAME
    case 161: // ERROR_BAD_PATHNAME
        return NAO_ENCONTRADO;
    case 5:    // ERROR_ACCESS_DENIED
    case 65:   // ERROR_NETWORK_ACCESS_DENIED
    case 1920: // ERROR_CANT_ACCESS_FILE
        return SEM_PERMISSAO;
    case 39:  // ERROR_HANDLE_DISK_FULL
    case 112: // ERROR_DISK_FULL
        return SEM_ESPACO;
    case 19: // ERROR_WRITE_PROTECT
        return SOMENTE_LEITURA;
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED
        return COTA;
    case 23:   // ERROR_CRC
    case 25:   // ERROR_SEEK
    case 29:   // ERROR_WRITE_FAULT
    case 30:   // ERROR_READ_FAULT
    case 1117: // ERROR_IO_DEVICE
    case 483:  // ERROR_DEVICE_HARDWARE_ERROR
        return ERRO_DISCO;
    case 32:   // ERROR_SHARING_VIOLATION
    case 33:   // ERROR_LOCK_VIOLATION
    case 170:  // ERROR_BUSY
    case 1224: // ERROR_USER_MAPPED_FILE
        return EM_USO;
    case 4: // ERROR_TOO_MANY_OPEN_FILES
        return ABERTOS_DEMAIS;
    case 206: // ERROR_FILENAME_EXCED_RANGE
        return NOME_LONGO;
    case 80:  // ERROR_FILE_EXISTS
    case 183: // ERROR_ALREADY_EXISTS
        return JA_EXISTE;
    default:
        return {};
    }
}

namespace {

// The system's text in Portuguese often is the cause itself, but for its capital letter
// ("Permissão negada"): said once. Only ASCII letters are folded; the rest must match.
bool mesmo_texto(std::string_view a, std::string_view b) {
    // Folded by hand, so the result does not hang on the locale and the bytes of accented UTF-8
    // letters pass unchanged.
    const auto minuscula = [](char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return minuscula(x) == minuscula(y);
           });
}

} // namespace

std::string descrever_erro(std::string_view causa, std::string_view do_sistema) {
    if (causa.empty())
        return std::string(do_sistema);
    std::string texto(causa);
    // "permissão negada" with "Permission denied" gives "permissão negada (Permission denied)";
    // with "Permissão negada" it stays the cause alone.
    if (!do_sistema.empty() && !mesmo_texto(do_sistema, causa)) {
        texto += " (";
        texto += do_sistema;
        texto += ')';
    }
    return texto;
}

std::string em_uma_linha(std::string_view texto) {
    std::string r;
    // The result is never longer than the input, since each break becomes one blank; CR LF counts
    // as two breaks and gives two.
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        // Unsigned, because where plain char is signed a byte such as 0xC2 is negative and would
        // never equal the constants below.
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            r += ' ';
        } else if (c == 0xC2 && i + 1 < texto.size() &&
                   static_cast<unsigned char>(texto[i + 1]) == 0x85) {
            // NEL is the pair C2 85. The byte 85 alone proves nothing, as it also ends other
            // characters ("Å" is C3 85), so it is tested only after C2.
            r += ' '; // NEL
            ++i;
        } else if (c == 0xE2 && i + 2 < texto.size() &&
                   static_cast<unsigned char>(texto[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(texto[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(texto[i + 2]) == 0xA9)) {
            r += ' '; // line and paragraph separators
            // Steps over the two remaining bytes, the loop adding its own step. A sequence cut
            // short at the end of the text fails the length test and is copied as it is.
            i += 2;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

#ifdef _WIN32
std::string utf8_de(std::wstring_view texto) {
    if (texto.empty())
        return {};
    // The first call only measures, the second fills. The length is given, so no closing zero is
    // counted: "ã" is one wide character and makes n 2. Empty text returned earlier, because the
    // function fails for a length of 0.
    const int n = WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string estreito(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), estreito.data(),
                        n, nullptr, nullptr);
    return estreito;
}

std::wstring utf16_de(std::string_view texto) {
    if (texto.empty())
        return {};
    // Measured and filled as in utf8_de: the four bytes of "não" make three wide characters.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), nullptr, 0);
    std::wstring largo(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, texto.data(), static_cast<int>(texto.size()), largo.data(), n);
    return largo;
}

std::string texto_do_sistema_windows(unsigned long codigo) {
    wchar_t* buffer = nullptr;
    // Windows allocates the buffer and stores its address in `buffer`, which is why the pointer's
    // own address is passed under a cast. Inserts are ignored because no arguments are given for a
    // message's "%1".
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring texto = n && buffer ? std::wstring(buffer, n) : std::wstring();
    // The buffer is ours to release, and only after the copy above; LocalFree accepts null when
    // the call gave nothing.
    LocalFree(buffer);
    // System messages usually end in a line break, which would otherwise fall inside the
    // parentheses of descrever_erro.
    while (!texto.empty() &&
           (texto.back() == L'\n' || texto.back() == L'\r' || texto.back() == L' '))
        texto.pop_back();
    return utf8_de(texto);
}

std::string descrever_erro_windows(unsigned long codigo, std::string_view desconhecido) {
    const std::string texto = texto_do_sistema_windows(codigo);
    const std::string_view causa = causa_windows(codigo);
    // Settled here because descrever_erro knows nothing of `desconhecido`: code 5 without a text
    // still gives "permissão negada", and only a code without a cause either falls back to
    // `desconhecido`.
    if (texto.empty())
        return std::string(causa.empty() ? desconhecido : causa);
    return descrever_erro(causa, texto);
}
#endif

} // namespace medifolha::arquivo
