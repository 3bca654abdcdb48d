# JUCE from Debian's juce-modules-source, compiled once into static libraries that the other
# targets link, instead of compiling the modules again in each.

find_package(JUCE CONFIG REQUIRED)

# Debian ships JUCE without its bundled FLAC, Ogg/Vorbis, PNG and JPEG sources: they come from the
# system, as do the JACK headers for the standalone's JACK support.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZELMOR_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg jack)

set(ZELMOR_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# zelmor_juce_library(NAME MODULES <modules> DEFINITIONS <definitions>)
#   A static library of the given modules (and those they need). Its consumers get the module
#   headers as system headers, so that our warnings stay ours, and its definitions, without
#   linking the module sources, which would compile them again.
function(zelmor_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    list(TRANSFORM ARG_MODULES PREPEND juce::)
    target_link_libraries(${name}
        PRIVATE ${ARG_MODULES}
        PUBLIC juce::juce_recommended_config_flags PkgConfig::ZELMOR_CODECS)
    target_compile_definitions(${name} PUBLIC ${ZELMOR_JUCE_DEFINITIONS} ${ARG_DEFINITIONS} PRIVATE JucePlugin_Name="Zelmor")
    target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE
        $<FILTER:$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_>)
endfunction()

# zelmor_juce_modules(NAME MODULES <modules> [BELOW <libraries>] [DEFINITIONS <definitions>])
#   A static library of the given modules alone: the modules they build on come from the
#   libraries BELOW, each JUCE module compiled once. So each layer of ours links only the modules
#   it needs (the DSP layer JUCE's audio and DSP modules, the state layer its core and events).
#   Consumers get the module headers as system headers, and the definitions, as above.
function(zelmor_juce_modules name)
    cmake_parse_arguments(ARG "" "" "MODULES;BELOW;DEFINITIONS" ${ARGN})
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

    target_link_libraries(${name} PRIVATE ${ARG_BELOW} juce::juce_recommended_config_flags PkgConfig::ZELMOR_CODECS)
    target_compile_definitions(${name} PRIVATE ${ZELMOR_JUCE_DEFINITIONS} ${ARG_DEFINITIONS} JucePlugin_Name="Zelmor")
    target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} INTERFACE
        $<FILTER:$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>,EXCLUDE,JucePlugin_>)
endfunction()

# The product's modules, from the bottom up. The audio devices (and so JACK) are only needed by
# the standalone application: builds without it (the sanitizer stages) leave them out. A
# sanitizer build that checks the plugins in JUCE's hosting (zelmor-hostcheck) compiles JUCE's
# processors with hosting: JUCE's plugin wrappers allow it.
zelmor_juce_modules(zelmor_juce_core MODULES juce_core juce_events)
zelmor_juce_modules(zelmor_juce_dsp MODULES juce_audio_basics juce_audio_formats juce_dsp BELOW zelmor_juce_core)

set(upper_modules juce_data_structures juce_graphics juce_gui_basics juce_gui_extra juce_audio_processors)
set(upper_definitions "")

if(ZELMOR_BUILD_PLUGIN AND "Standalone" IN_LIST ZELMOR_PLUGIN_FORMATS)
    list(APPEND upper_modules juce_audio_devices juce_audio_utils)
    list(APPEND upper_definitions JUCE_JACK=1)
elseif(ZELMOR_SANITIZER AND ZELMOR_BUILD_HOST_TESTS)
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

zelmor_juce_modules(zelmor_juce MODULES ${upper_modules} BELOW zelmor_juce_dsp DEFINITIONS ${upper_definitions})
