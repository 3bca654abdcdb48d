# The Debian package, by CPack's DEB generator: `cpack --config <build>/CPackConfig.cmake`, which
# scripts/package.sh runs. It holds the install components programs and system (cmake/Install.cmake)
# under /usr, and nothing for anyone's home: the factory programs are built into the binaries.
if(NOT (ZELMOR_BUILD_PLUGIN AND ZELMOR_BUILD_TOOLS AND ZELMOR_BUILD_MANUAL))
    return()
endif()

# Debian's documentation beside the manual: the copyright file as it stands, the changelog
# compressed without name or time, so the same source gives the same bytes.
set(changelog "${CMAKE_BINARY_DIR}/package/changelog.gz")
add_custom_command(
    OUTPUT "${changelog}"
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${changelog}"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog"
    COMMENT "Compressing the Debian changelog")
add_custom_target(zelmor_package_changelog ALL DEPENDS "${changelog}")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${changelog}" DESTINATION "${ZELMOR_DOC_DIR}"
        COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelmor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Quorvell)
set(CPACK_PACKAGE_CONTACT "Quorvell <packages@quorvell.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "analogue input stage: transformer, saturation and compression")
set(CPACK_PACKAGE_DESCRIPTION "Zelmor gives a signal the character of an analogue input stage: an input
transformer, a saturation stage running at about 192 kHz whose clip levels
sag and whose bias drifts under sustained level, and a compressor inside it,
with a low cut, air and bass-lift shelves and an output level.
.
This package holds the LV2 and VST3 plugins, the standalone application (ALSA
and JACK), zelmor-render, which renders audio files singly or in batches and
measures and matches their loudness, the zelmor Python module (the effect on
NumPy arrays, and batches on Dask with python3 -m zelmor.batch), the user
manual and the man pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The desktop entry is written for the prefix it is installed under: staged through DESTDIR,
# the prefix stays /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};programs;/"
                                 "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
if(TARGET zelmor_python)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};python;/")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)                 # zelmor_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvell.audio/zelmor")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)                 # dpkg-shlibdeps works out Depends
# JUCE opens the JACK library when the standalone is asked for JACK, so no tool sees it as a dependency.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack-0.125")
if(TARGET zelmor_python)
    # The extension is built for the Python that Debian ships (3.11 on Debian 12); Dask only
    # for batches past one machine.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.11), python3 (<< 3.12), python3-numpy")
    string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-distributed")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Release builds carry symbol tables; Debian ships binaries without them.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/strip-binaries.cmake")

include(CPack)
