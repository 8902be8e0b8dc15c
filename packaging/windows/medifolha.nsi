; Medifolha's installer. Built by scripts/windows/instalador.sh, which defines
;   PASTA      the self-contained program folder to install
;   SAIDA      the installer's path
;   ARQUIVOS   a file of "File" lines for every file in PASTA
;   REMOCOES   a file of "Delete"/"RMDir" lines removing exactly those files
; Per user, without administrator rights: the program goes to the user's own programs folder.
; The user's data (dados_salvos.json and the PDFs) lives in Documents and is never touched.

Unicode true
; The 32-bit stub does nothing under 64-bit-only Wine, and the program is 64-bit anyway.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define NOME "Medifolha"
!define VERSAO "1.00"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Medifolha"

Name "${NOME} ${VERSAO}"
OutFile "${SAIDA}"
InstallDir "$LOCALAPPDATA\Programs\${NOME}"
InstallDirRegKey HKCU "${CHAVE_DESINSTALAR}" "InstallLocation"
Icon "medifolha.ico"
UninstallIcon "medifolha.ico"

!include "MUI2.nsh"
!define MUI_ICON "medifolha.ico"
!define MUI_UNICON "medifolha.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Section "Medifolha"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    !include "${ARQUIVOS}"
    WriteUninstaller "$INSTDIR\Desinstalar.exe"

    ; The shortcut's working folder is the output path when it is made: the program starts in
    ; Documents, where it keeps dados_salvos.json and the PDFs.
    SetOutPath "$DOCUMENTS"
    CreateShortcut "$SMPROGRAMS\${NOME}.lnk" "$INSTDIR\medifolha.exe" "" "$INSTDIR\medifolha.exe" 0

    WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayName" "${NOME}"
    WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
    WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\medifolha.exe"
    WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
    WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
    WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoModify" 1
    WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${NOME}.lnk"
    ; Only what the installer put there; a folder that still holds something else stays.
    !include "${REMOCOES}"
    Delete "$INSTDIR\Desinstalar.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${CHAVE_DESINSTALAR}"
SectionEnd
