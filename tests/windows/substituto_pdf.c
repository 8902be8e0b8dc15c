/* Stands in for a PDF program in the Wine tests: registered for the "printto" verb of .pdf, it
   writes the command line it was started with, as UTF-8, to recebido.txt beside itself.
   Started as "substituto_pdf.exe /segurar /t FILE PRINTER" it then keeps FILE open for two
   minutes, as a PDF reader keeps the document it shows (others may read it, not replace it). */
#include <windows.h>

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instancia, HINSTANCE anterior, PWSTR linha, int mostrar) {
    (void)instancia;
    (void)anterior;
    (void)linha;
    (void)mostrar;
    wchar_t caminho[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, caminho, MAX_PATH);
    while (n > 0 && caminho[n - 1] != L'\\')
        --n;
    lstrcpyW(caminho + n, L"recebido.txt");
    const wchar_t* comando = GetCommandLineW();

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(comando, &argc);
    HANDLE documento = INVALID_HANDLE_VALUE;
    if (argv && argc >= 4 && lstrcmpW(argv[1], L"/segurar") == 0)
        documento =
            CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);

    char texto[8192];
    const int tamanho =
        WideCharToMultiByte(CP_UTF8, 0, comando, -1, texto, sizeof texto, NULL, NULL);
    HANDLE f = CreateFileW(caminho, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (f == INVALID_HANDLE_VALUE || tamanho <= 0)
        return 1;
    DWORD escritos = 0;
    WriteFile(f, texto, (DWORD)(tamanho - 1), &escritos, NULL);
    CloseHandle(f);

    if (documento != INVALID_HANDLE_VALUE) {
        Sleep(120000);
        CloseHandle(documento);
    }
    return 0;
}
