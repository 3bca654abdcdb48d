# What goes where, in three install components:
#   programs  the standalone, zelmor-render, their man pages, the desktop entry and the icon, under
#             the prefix (~/.local for a user's own install, /usr in the package);
#   home      a user's own install: the plugins into the installing user's ~/.vst3 and ~/.lv2, and
#             the factory banks and the manual into their documents (keeping what is there);
#   system    the package only: the plugins into <prefix>/lib/lv2 and <prefix>/lib/vst3 and the
#             documentation into <prefix>/share/doc/zelmor. Left out of a plain `cmake --install`.
# `cmake --install build` (scripts/install.sh) installs programs and home; the Debian package
# (cmake/Package.cmake) programs and system.
include(GNUInstallDirs)
# The package's name, lower case, as Debian names documentation folders.
set(ZELMOR_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/zelmor")

if(ZELMOR_BUILD_TOOLS)
    install(TARGETS zelmor-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
    install(CODE "
        execute_process(COMMAND \"$<TARGET_FILE:zelmor-presets>\" install RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR \"Installing the factory banks failed\")
        endif()" COMPONENT home)

    if(ZELMOR_BUILD_MANUAL)
        install(CODE "
            execute_process(COMMAND \"$<TARGET_FILE:zelmor-presets>\" install-manual \"${ZELMOR_MANUAL}\"
                            RESULT_VARIABLE result)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR \"Installing the user manual failed\")
            endif()" COMPONENT home)
    endif()
endif()

if(ZELMOR_BUILD_MANUAL)
    install(FILES "${ZELMOR_MANUAL}" DESTINATION "${ZELMOR_DOC_DIR}" COMPONENT system EXCLUDE_FROM_ALL)
endif()

if(ZELMOR_BUILD_PLUGIN)
    set(artefacts "${CMAKE_BINARY_DIR}/Zelmor_artefacts/$<CONFIG>")

    # A user's own: where hosts look for a user's plugins, ~/.vst3 and ~/.lv2 of whoever installs
    # (\$ENV{HOME} is read when installing, not when configuring).
    install(CODE "
        file(INSTALL \"${artefacts}/VST3/Zelmor.vst3\" DESTINATION \"\$ENV{HOME}/.vst3\" USE_SOURCE_PERMISSIONS)
        file(INSTALL \"${artefacts}/LV2/Zelmor.lv2\" DESTINATION \"\$ENV{HOME}/.lv2\" USE_SOURCE_PERMISSIONS)" COMPONENT home)

    # System-wide: where distributions put LV2 and VST3 bundles. A plugin is loaded, never run, so
    # no file in the bundles is executable.
    foreach(bundle LV2/Zelmor.lv2 VST3/Zelmor.vst3)
        get_filename_component(format "${bundle}" DIRECTORY)
        string(TOLOWER "${format}" format)
        install(DIRECTORY "${artefacts}/${bundle}" DESTINATION "lib/${format}" COMPONENT system EXCLUDE_FROM_ALL
                FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()

    if(TARGET Zelmor_Standalone)
        install(PROGRAMS "${artefacts}/Standalone/Zelmor" DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT programs)
    endif()
    install(FILES "${PROJECT_SOURCE_DIR}/resources/zelmor.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
            COMPONENT programs)
    # The desktop entry names the installed standalone by its full path, whatever the prefix.
    install(CODE "
        file(READ \"${PROJECT_SOURCE_DIR}/resources/zelmor.desktop.in\" entry)
        string(REPLACE \"@ZELMOR_STANDALONE@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Zelmor\" entry \"\${entry}\")
        file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/zelmor.desktop\" \"\${entry}\")
        message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/zelmor.desktop\")"
        COMPONENT programs)
endif()
