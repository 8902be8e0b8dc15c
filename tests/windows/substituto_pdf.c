/* Stands in for a PDF program in the Wine tests: registered for the "printto" verb of .pdf, it
   writes the command line it was started with, as UTF-8, to recebido.txt beside itself.
   Started as "substituto_pdf.exe /segurar /t FILE PRINTER" it then keeps FILE open for two
   minutes, as a PDF reader keeps the document it shows (others may read it, not replace it).
   Started as "substituto_pdf.exe /esperar SECONDS /t FILE PRINTER" it is a reader with a slow
   start: it waits that long, then reads FILE whole and copies what it read to
   recebido-ID.pdf beside itself (and its command line to recebido-ID.txt), ID being its own
   process number, so that readers running side by side keep apart what each received. */
#include <windows.h>

#include <shellapi.h>

/* The folder of this program, then `nome`. */
static void ao_lado(wchar_t* caminho, const wchar_t* nome) {
    DWORD n = GetModuleFileNameW(NULL, caminho, MAX_PATH);
    while (n > 0 && caminho[n - 1] != L'\\')
        --n;
    lstrcpyW(caminho + n, nome);
}

static int gravar(const wchar_t* caminho, const void* dados, DWORD tamanho) {
    HANDLE f = CreateFileW(caminho, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    DWORD escritos = 0;
    const BOOL ok = WriteFile(f, dados, tamanho, &escritos, NULL) && escritos == tamanho;
    return CloseHandle(f) && ok;
}

/* Waits, reads `documento` whole and keeps a copy; the command line goes beside it last, so
   that a test that sees the .txt knows the .pdf is complete. */
static int ler_depois(const char* texto, int tamanho_texto, const wchar_t* segundos,
                      const wchar_t* documento) {
    Sleep((DWORD)(_wtoi(segundos) * 1000));
    wchar_t nome[64], caminho[MAX_PATH + 64];
    HANDLE f = CreateFileW(documento, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    static char lido[1 << 20];
    DWORD total = 0;
    if (f != INVALID_HANDLE_VALUE) {
        DWORD n = 0;
        while (total < sizeof lido && ReadFile(f, lido + total, sizeof lido - total, &n, NULL) &&
               n > 0)
            total += n;
        CloseHandle(f);
    }
    wsprintfW(nome, L"recebido-%lu.pdf", GetCurrentProcessId());
    ao_lado(caminho, nome);
    if (f == INVALID_HANDLE_VALUE || !gravar(caminho, lido, total))
        return 1;
    wsprintfW(nome, L"recebido-%lu.txt", GetCurrentProcessId());
    ao_lado(caminho, nome);
    return gravar(caminho, texto, (DWORD)tamanho_texto) ? 0 : 1;
}

int WINAPI wWinMain(HINSTANCE instancia, HINSTANCE anterior, PWSTR linha, int mostrar) {
    (void)instancia;
    (void)anterior;
    (void)linha;
    (void)mostrar;
    wchar_t caminho[MAX_PATH + 64];
    const wchar_t* comando = GetCommandLineW();
    char texto[8192];
    const int tamanho =
        WideCharToMultiByte(CP_UTF8, 0, comando, -1, texto, sizeof texto, NULL, NULL);
    if (tamanho <= 0)
        return 1;

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(comando, &argc);
    if (argv && argc >= 5 && lstrcmpW(argv[1], L"/esperar") == 0)
        return ler_depois(texto, tamanho - 1, argv[2], argv[4]);

    HANDLE documento = INVALID_HANDLE_VALUE;
    if (argv && argc >= 4 && lstrcmpW(argv[1], L"/segurar") == 0)
        documento =
            CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);

    ao_lado(caminho, L"recebido.txt");
    if (!gravar(caminho, texto, (DWORD)(tamanho - 1)))
        return 1;

    if (documento != INVALID_HANDLE_VALUE) {
        Sleep(120000);
        CloseHandle(documento);
    }
    return 0;
}
