# `cmake --install build` (which scripts/install.sh runs): the plugins into the installing user's
# ~/.vst3 and ~/.lv2, the programs into the prefix's bin, the desktop entry and icon, and the
# factory banks and the manual into the installing user's documents (keeping what is there).
include(GNUInstallDirs)

if(ZELMOR_BUILD_TOOLS)
    install(TARGETS zelmor-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(CODE "
        execute_process(COMMAND \"$<TARGET_FILE:zelmor-presets>\" install RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR \"Installing the factory banks failed\")
        endif()")

    if(ZELMOR_BUILD_MANUAL)
        install(CODE "
            execute_process(COMMAND \"$<TARGET_FILE:zelmor-presets>\" install-manual \"${ZELMOR_MANUAL}\"
                            RESULT_VARIABLE result)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR \"Installing the user manual failed\")
            endif()")
    endif()
endif()

if(ZELMOR_BUILD_PLUGIN)
    # The plugins go where hosts look for a user's own: ~/.vst3 and ~/.lv2 of whoever installs
    # (\$ENV{HOME} is read when installing, not when configuring).
    set(artefacts "${CMAKE_BINARY_DIR}/Zelmor_artefacts/$<CONFIG>")
    install(CODE "
        file(INSTALL \"${artefacts}/VST3/Zelmor.vst3\" DESTINATION \"\$ENV{HOME}/.vst3\" USE_SOURCE_PERMISSIONS)
        file(INSTALL \"${artefacts}/LV2/Zelmor.lv2\" DESTINATION \"\$ENV{HOME}/.lv2\" USE_SOURCE_PERMISSIONS)")
    install(PROGRAMS "${artefacts}/Standalone/Zelmor" DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES "${PROJECT_SOURCE_DIR}/resources/zelmor.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
    # The desktop entry names the installed standalone by its full path, whatever the prefix.
    install(CODE "
        file(READ \"${PROJECT_SOURCE_DIR}/resources/zelmor.desktop.in\" entry)
        string(REPLACE \"@ZELMOR_STANDALONE@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Zelmor\" entry \"\${entry}\")
        file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/zelmor.desktop\" \"\${entry}\")
        message(STATUS \"Installing: \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/zelmor.desktop\")")
endif()
