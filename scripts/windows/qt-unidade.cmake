# Included by Qt's top-level project() (CMAKE_PROJECT_INCLUDE) in the Windows library build:
# Qt's big libraries are compiled several source files to one compiler run. A C++ file of Qt
# costs mostly the compiler's front end on the templates every file instantiates again (the
# precompiled header saves only the reading of the headers), so eight files together take about
# half the CPU of eight runs.
#
# Qt 6.4 was not written for this: files that clash when compiled together (the same static
# name, a macro one defines and the next one reads, a file that sets macros before its first
# include) are listed in qt-unidade-fora.txt, one path under Qt's source per line, and compiled
# alone. CMake itself leaves out files with flags of their own (the AVX2 and SSE4 drawing code).
get_property(_medifolha_unidade GLOBAL PROPERTY MEDIFOLHA_UNIDADE)
if(NOT _medifolha_unidade)
    set_property(GLOBAL PROPERTY MEDIFOLHA_UNIDADE ON)

    set(MEDIFOLHA_UNIDADE_ALVOS
        "Core;Gui;Widgets;QWindowsIntegrationPlugin;QOffscreenIntegrationPlugin;QWindowsVistaStylePlugin;Sql;Test;BundledLibpng;BundledPcre2"
        CACHE STRING "Qt targets compiled several files per compiler run")
    set(MEDIFOLHA_UNIDADE_LOTE 8 CACHE STRING "Source files per compiler run")
    set(MEDIFOLHA_UNIDADE_FORA "${CMAKE_CURRENT_LIST_DIR}/qt-unidade-fora.txt"
        CACHE FILEPATH "Qt source files compiled alone")

    function(_medifolha_pastas pasta saida)
        set(todas "${pasta}")
        get_property(filhas DIRECTORY "${pasta}" PROPERTY SUBDIRECTORIES)
        foreach(filha IN LISTS filhas)
            _medifolha_pastas("${filha}" mais)
            list(APPEND todas ${mais})
        endforeach()
        set(${saida} "${todas}" PARENT_SCOPE)
    endfunction()

    function(_medifolha_unidade_aplicar)
        set(fora "")
        if(EXISTS "${MEDIFOLHA_UNIDADE_FORA}")
            file(STRINGS "${MEDIFOLHA_UNIDADE_FORA}" linhas)
            foreach(linha IN LISTS linhas)
                string(STRIP "${linha}" linha)
                if(linha AND NOT linha MATCHES "^#")
                    list(APPEND fora "${CMAKE_SOURCE_DIR}/${linha}")
                endif()
            endforeach()
        endif()
        _medifolha_pastas("${CMAKE_SOURCE_DIR}" pastas)
        foreach(pasta IN LISTS pastas)
            get_property(alvos DIRECTORY "${pasta}" PROPERTY BUILDSYSTEM_TARGETS)
            foreach(alvo IN LISTS alvos)
                if(NOT alvo IN_LIST MEDIFOLHA_UNIDADE_ALVOS)
                    continue()
                endif()
                set_target_properties("${alvo}" PROPERTIES UNITY_BUILD ON
                    UNITY_BUILD_BATCH_SIZE "${MEDIFOLHA_UNIDADE_LOTE}")
                # A file that defines or undefines a macro before its first include means to
                # change what the headers declare: that works only when it comes first.
                get_target_property(fontes "${alvo}" SOURCES)
                get_target_property(raiz "${alvo}" SOURCE_DIR)
                set(sozinhas "")
                foreach(fonte IN LISTS fontes)
                    if(fonte MATCHES "\\$<" OR NOT fonte MATCHES "\\.(c|cpp|cc|cxx)$")
                        continue()
                    endif()
                    get_filename_component(fonte "${fonte}" ABSOLUTE BASE_DIR "${raiz}")
                    if(NOT EXISTS "${fonte}")
                        continue()
                    endif()
                    file(STRINGS "${fonte}" primeira LIMIT_COUNT 1
                        REGEX "^[ \t]*#[ \t]*(include|define|undef)[ \t]")
                    if(primeira MATCHES "^[ \t]*#[ \t]*(define|undef)")
                        list(APPEND sozinhas "${fonte}")
                    endif()
                endforeach()
                if(sozinhas)
                    set_source_files_properties(${sozinhas} DIRECTORY "${raiz}"
                        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                    list(LENGTH sozinhas n)
                    message(NOTICE "${alvo}: ${n} arquivos compilados sozinhos (definem macros antes do primeiro include)")
                endif()
            endforeach()
            if(fora)
                set_source_files_properties(${fora} DIRECTORY "${pasta}"
                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endfunction()

    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _medifolha_unidade_aplicar)
endif()
