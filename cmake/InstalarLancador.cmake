# Runs at install time, from the install(CODE) rule in Instalacao.cmake, which sets
# MEDIFOLHA_MODELOS, MEDIFOLHA_GERADOS and the three relative MEDIFOLHA_*DIR folders.
# The menu entry and its launcher hold absolute paths, and the prefix is only final now:
# `cmake --install --prefix P`, or /usr when CPack builds the .deb (with DESTDIR set).

foreach(pasta BINDIR LIBEXECDIR DATAROOTDIR)
    if(IS_ABSOLUTE "${MEDIFOLHA_${pasta}}")
        set(${pasta} "${MEDIFOLHA_${pasta}}")
    else()
        set(${pasta} "${CMAKE_INSTALL_PREFIX}/${MEDIFOLHA_${pasta}}")
    endif()
endforeach()

set(MEDIFOLHA_EXECUTAVEL "${BINDIR}/medifolha")
set(lancador "${LIBEXECDIR}/medifolha/abrir-na-pasta-pessoal")

# Both paths end up inside double quotes (sh and the desktop entry's Exec key); refuse the
# characters that would need escaping there rather than write a half-quoted command.
foreach(caminho IN ITEMS "${MEDIFOLHA_EXECUTAVEL}" "${lancador}")
    if(caminho MATCHES "[\"`$\\\\%\n]")
        message(FATAL_ERROR "Medifolha cannot be installed under '${caminho}': the menu entry "
                            "cannot name a path with \", `, $, \\ or %")
    endif()
endforeach()
if(lancador MATCHES "[ \t'<>~|&;*?#()]")
    set(MEDIFOLHA_EXEC_ENTRADA "\"${lancador}\"")
else()
    set(MEDIFOLHA_EXEC_ENTRADA "${lancador}")
endif()

# One folder per destination, so two installs running side by side never swap files.
string(SHA1 chave "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(gerados "${MEDIFOLHA_GERADOS}/${chave}")
configure_file("${MEDIFOLHA_MODELOS}/abrir-na-pasta-pessoal.in"
               "${gerados}/abrir-na-pasta-pessoal" @ONLY)
configure_file("${MEDIFOLHA_MODELOS}/medifolha.desktop.in" "${gerados}/medifolha.desktop" @ONLY)

# file(INSTALL) honours DESTDIR and records the files in the install manifest.
file(INSTALL DESTINATION "${LIBEXECDIR}/medifolha" TYPE PROGRAM
     FILES "${gerados}/abrir-na-pasta-pessoal")
file(INSTALL DESTINATION "${DATAROOTDIR}/applications" TYPE FILE
     FILES "${gerados}/medifolha.desktop")
file(REMOVE_RECURSE "${gerados}")
