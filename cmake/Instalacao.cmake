# Installs Medifolha as a Linux desktop application (program, menu entry, icon, copyright) and
# describes its .deb package. Included once from the top-level CMakeLists.txt, after the targets.
include(GNUInstallDirs)

if(NOT (UNIX AND NOT APPLE))
    return()
endif()

set(MEDIFOLHA_LINUX_DIR "${PROJECT_SOURCE_DIR}/packaging/linux")
set(MEDIFOLHA_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/medifolha")

install(FILES "${MEDIFOLHA_LINUX_DIR}/medifolha.svg"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps")

install(CODE "
    set(MEDIFOLHA_MODELOS \"${MEDIFOLHA_LINUX_DIR}\")
    set(MEDIFOLHA_GERADOS \"${CMAKE_BINARY_DIR}/instalacao/lancador\")
    set(MEDIFOLHA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(MEDIFOLHA_LIBEXECDIR \"${CMAKE_INSTALL_LIBEXECDIR}\")
    set(MEDIFOLHA_DATAROOTDIR \"${CMAKE_INSTALL_DATAROOTDIR}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/InstalarLancador.cmake\")
")

# Debian's copyright file: our license in full (the system has no AGPL copy to point at), and
# MuPDF's own notices, since the executable carries MuPDF linked in statically.
set(mupdf_copyright "/usr/share/doc/libmupdf-dev/copyright")
if(EXISTS "${mupdf_copyright}")
    string(CONCAT MEDIFOLHA_NOTA_MUPDF
        "Comment: O executável inclui o MuPDF (Artifex Software, AGPL-3.0-or-later), ligado "
        "estaticamente; os avisos de direitos autorais dele estão em copyright.mupdf, nesta "
        "mesma pasta.\n")
    install(FILES "${mupdf_copyright}" DESTINATION "${MEDIFOLHA_DOCDIR}" RENAME copyright.mupdf)
else()
    set(MEDIFOLHA_NOTA_MUPDF "")
endif()
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" MEDIFOLHA_LICENCA)
# Continuation lines start with a space; an empty one is written " ."
string(REGEX REPLACE "[ \t\r\n]+$" "" MEDIFOLHA_LICENCA "${MEDIFOLHA_LICENCA}")
while(MEDIFOLHA_LICENCA MATCHES "\n[ \t]*\n")
    string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" MEDIFOLHA_LICENCA "${MEDIFOLHA_LICENCA}")
endwhile()
string(REPLACE "\n" "\n " MEDIFOLHA_LICENCA " ${MEDIFOLHA_LICENCA}")
configure_file("${MEDIFOLHA_LINUX_DIR}/copyright.in" "${CMAKE_BINARY_DIR}/instalacao/copyright"
               @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/instalacao/copyright" DESTINATION "${MEDIFOLHA_DOCDIR}")

# The .deb: `cmake --build <dir> --target package`.
set(MEDIFOLHA_MANTENEDOR "Equipe Medifolha <medifolha@example.invalid>"
    CACHE STRING "Maintainer of the .deb package, as 'Name <email>'")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME medifolha)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Medifolha)
set(CPACK_PACKAGE_CONTACT "${MEDIFOLHA_MANTENEDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "receitas médicas em folha A4, em PDF ou na impressora")
set(CPACK_PACKAGE_DESCRIPTION "\
O Medifolha preenche uma receita médica num formulário de sete campos,
mostra ao lado a folha A4 pronta e salva a receita em PDF ou a envia direto
para uma impressora. Um logotipo e uma marca d'água suave podem ser
acrescentados à folha.

Os últimos valores digitados voltam na próxima abertura: ficam em
dados_salvos.json, na pasta de onde o programa é aberto (pelo menu, a pasta
pessoal).")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# CPack stages the install with DESTDIR and this prefix, so the paths written at install time
# are the installed ones. (CPACK_SET_DESTDIR would make it CMAKE_INSTALL_PREFIX: keep it off.)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MEDIFOLHA_MANTENEDOR}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries come from dpkg-shlibdeps (libqt6gui6 also carries the xcb platform
# plugin); MuPDF is linked in statically. What is only loaded at run time is named here: the
# fonts the form and the buttons resolve to, and Qt's pt_BR translation.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-noto-color-emoji, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups)

include(CPack)
