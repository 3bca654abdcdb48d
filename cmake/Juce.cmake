# JUCE from Debian's juce-modules-source, compiled once into static libraries that the other
# targets link, instead of compiling the modules again in each.

find_package(JUCE CONFIG REQUIRED)

# Debian ships JUCE without its bundled FLAC, Ogg/Vorbis, PNG and JPEG sources: they come from the
# system, as do the JACK headers for the standalone's JACK support. Each is linked by the library
# that compiles the module using it, and so reaches only the targets that need that module: the
# codecs those that read or write audio files, JACK the standalone alone.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZELMOR_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(ZELMOR_IMAGES REQUIRED IMPORTED_TARGET libpng libjpeg)

set(ZELMOR_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# zelmor_juce_modules(NAME MODULES <modules> [BELOW <libraries>] [DEFINITIONS <definitions>]
#                     [LIBRARIES <system libraries>] [OWN_DEFINITIONS <definitions>])
#   A static library of the given modules alone: the modules they build on come from the
#   libraries BELOW, each JUCE module compiled once. So each layer of ours links only the modules
#   it needs (the DSP layer JUCE's audio and DSP modules, the state layer its core and events).
#   Consumers get the module headers as system headers, and the definitions, as above, and the
#   LIBRARIES the modules' code calls. OWN_DEFINITIONS configure this copy of the modules and are
#   not passed on: consumers see the module's full header. A second copy of a module, linked
#   before the first (a library that lists the first's library as its INTERFACE link), is the one
#   the linker takes.
function(zelmor_juce_modules name)
    cmake_parse_arguments(ARG "" "" "MODULES;BELOW;DEFINITIONS;LIBRARIES;OWN_DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)

    foreach(module IN LISTS ARG_MODULES)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        get_target_property(definitions ${module} INTERFACE_COMPILE_DEFINITIONS)
        get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)
        target_sources(${name} PRIVATE ${sources})
        target_compile_definitions(${name} PRIVATE ${definitions})
        target_include_directories(${name} PRIVATE ${includes})

        # What a module links besides other modules: system libraries and header-only parts.
        foreach(link IN LISTS links)
            set(module_sources "")
            if(TARGET ${link})
                get_target_property(module_sources ${link} INTERFACE_SOURCES)
            endif()
            if(NOT module_sources MATCHES "${JUCE_MODULES_DIR}/")
                target_link_libraries(${name} PRIVATE ${link})
            endif()
        endforeach()
    endforeach()

    target_link_libraries(${name} PRIVATE ${ARG_BELOW} ${ARG_LIBRARIES} juce::juce_recommended_config_flags)
    target_compile_definitions(${name} PRIVATE ${ZELMOR_JUCE_DEFINITIONS} ${ARG_DEFINITIONS} JucePlugin_Name="Zelmor")
    target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE
        $<FILTER:$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_>)
    # As compile options: the INTERFACE definitions above are the COMPILE_DEFINITIONS property's.
    set_property(TARGET ${name} APPEND PROPERTY COMPILE_OPTIONS ${ARG_OWN_DEFINITIONS})
endfunction()

# The product's modules, from the bottom up. A sanitizer build that checks the plugins in JUCE's
# hosting (zelmor-hostcheck) compiles JUCE's processors with hosting: JUCE's plugin wrappers allow
# it.
zelmor_juce_modules(zelmor_juce_core MODULES juce_core juce_events)

# JUCE's DSP module needs its audio formats (a convolution can load a file), so every target that
# processes audio has them; this copy reads and writes WAV and AIFF alone and needs no codec.
# zelmor_juce_codecs is the module again with FLAC and Ogg Vorbis, for the targets that read or
# write files: linked before zelmor_juce_dsp (which it puts after itself on the link line), it
# is the copy the linker takes, and the other is never pulled in.
zelmor_juce_modules(zelmor_juce_dsp MODULES juce_audio_basics juce_audio_formats juce_dsp BELOW zelmor_juce_core
    OWN_DEFINITIONS -DJUCE_USE_FLAC=0 -DJUCE_USE_OGGVORBIS=0)
zelmor_juce_modules(zelmor_juce_codecs MODULES juce_audio_formats BELOW zelmor_juce_dsp LIBRARIES PkgConfig::ZELMOR_CODECS)
target_link_libraries(zelmor_juce_codecs INTERFACE zelmor_juce_dsp)

set(upper_modules juce_data_structures juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors)
set(upper_definitions "")

if(ZELMOR_SANITIZER AND ZELMOR_BUILD_HOST_TESTS AND NOT (ZELMOR_BUILD_PLUGIN AND "Standalone" IN_LIST ZELMOR_PLUGIN_FORMATS))
    list(APPEND upper_definitions JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
    # JUCE's hosting calls plugins' entry points, and the LV2 libraries it bundles (serd, lilv)
    # their C callbacks, through pointers of a slightly different type (a const missing, say),
    # which UBSan's function check reports: not our code, and harmless on this platform.
    if(ZELMOR_SANITIZER MATCHES "undefined")
        set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp"
                                    "${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
            PROPERTIES COMPILE_OPTIONS "-fno-sanitize=function")
    endif()
endif()

# Under AddressSanitizer JUCE's drawing and widget modules take the longest of the whole build
# (juce_gui_basics.cpp alone about five minutes, one file that nothing can split). They are built
# without the sanitizers' checks: our editor's own code keeps them, as do JUCE's core, events,
# audio and processors, and ASan's interceptors still see the widgets' memory calls; what is not
# checked is JUCE's widget and drawing code itself.
if(ZELMOR_SANITIZER MATCHES "address")
    foreach(module juce_graphics juce_gui_basics juce_gui_extra)
        set_property(SOURCE "${JUCE_MODULES_DIR}/${module}/${module}.cpp" APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=all)
    endforeach()
endif()

# JUCE's largest modules take most of a sanitizer build when they are optimised
# (juce_audio_processors.cpp 77 s at -O1 under ASan, 38 s at -O0). A sanitizer build compiles them
# unoptimised, each with the checks it had (all of them under TSan; under ASan the processors
# keep theirs, and the drawing and widget modules, above, have none): the tests spend their time
# in our code and in the modules that stay optimised, JUCE's core (strings, XML, which the fuzz
# targets parse), its audio buffers and formats, and the LV2 libraries its hosting reads bundles
# with.
if(ZELMOR_SANITIZER)
    foreach(module juce_audio_processors juce_graphics juce_gui_basics juce_gui_extra)
        set_property(SOURCE "${JUCE_MODULES_DIR}/${module}/${module}.cpp" APPEND PROPERTY COMPILE_OPTIONS -O0)
    endforeach()
endif()

zelmor_juce_modules(zelmor_juce MODULES ${upper_modules} BELOW zelmor_juce_dsp DEFINITIONS ${upper_definitions}
    LIBRARIES PkgConfig::ZELMOR_IMAGES)

# The audio devices (ALSA and JACK) for the standalone application alone.
if(ZELMOR_BUILD_PLUGIN AND "Standalone" IN_LIST ZELMOR_PLUGIN_FORMATS)
    pkg_check_modules(ZELMOR_JACK REQUIRED IMPORTED_TARGET jack)
    zelmor_juce_modules(zelmor_juce_devices MODULES juce_audio_devices juce_audio_utils BELOW zelmor_juce
        DEFINITIONS JUCE_JACK=1 LIBRARIES PkgConfig::ZELMOR_JACK)
    target_link_libraries(zelmor_juce_devices INTERFACE zelmor_juce)
endif()

# zelmor_precompile_juce(TARGET [HEADERS <headers>])
#   JUCE's module headers take nearly half the time of each of our files (3.5 of 8 s for a test
#   file): a target parses them once, into a precompiled header, and each of its files starts from
#   it. The processor's modules by default; HEADERS names others (those of the modules the target
#   links, never a layer above). Every file of the target then sees them, so one that forgets its
#   own #include still compiles here; the DSP layer, which gains little, keeps its includes
#   checked. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds every target without.
#   Each list of headers is made once per build, for libraries and once for executables (whose
#   code is position-independent in another way, which a header must match), by the first
#   target that asks; the others start from that one: their flags differ only in definitions
#   JUCE's headers never read. Making a header costs about what four files save, so a header is
#   worth it for a target of five files or more, or for several targets that share it. A header that could not be used would
#   only make the build slower, so the compiler is told to say so (an error in every preset,
#   which treat warnings as errors).
set(ZELMOR_PROCESSOR_HEADERS <juce_audio_processors/juce_audio_processors.h> <juce_dsp/juce_dsp.h>)
function(zelmor_precompile_juce target)
    cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
    if(NOT ARG_HEADERS)
        set(ARG_HEADERS ${ZELMOR_PROCESSOR_HEADERS})
    endif()

    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
        set(type "LIBRARY")
    endif()
    string(MD5 key "${type};${ARG_HEADERS}")
    get_property(first GLOBAL PROPERTY ZELMOR_PCH_${key})
    if(first)
        target_precompile_headers(${target} REUSE_FROM ${first})
    else()
        target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
        set_property(GLOBAL PROPERTY ZELMOR_PCH_${key} ${target})
    endif()
    target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
