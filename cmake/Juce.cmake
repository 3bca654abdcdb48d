# JUCE from Debian's juce-modules-source, compiled once into static libraries that every other
# target links, instead of compiling the modules again in each.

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

# The product's modules. The audio devices (and so JACK) are only needed by the standalone
# application: builds without it (the sanitizer stages) leave them out. A sanitizer build that
# checks the plugins in JUCE's hosting (zelmor-hostcheck) compiles JUCE once, with hosting:
# JUCE's plugin wrappers allow it.
if(ZELMOR_BUILD_PLUGIN AND "Standalone" IN_LIST ZELMOR_PLUGIN_FORMATS)
    zelmor_juce_library(zelmor_juce MODULES juce_audio_utils juce_dsp DEFINITIONS JUCE_JACK=1)
elseif(ZELMOR_SANITIZER AND ZELMOR_BUILD_HOST_TESTS)
    zelmor_juce_library(zelmor_juce MODULES juce_audio_processors juce_audio_formats juce_dsp
                        DEFINITIONS JUCE_PLUGINHOST_VST3=1 JUCE_PLUGINHOST_LV2=1)
    # JUCE's hosting calls plugins' entry points, and the LV2 libraries it bundles (serd, lilv)
    # their C callbacks, through pointers of a slightly different type (a const missing, say),
    # which UBSan's function check reports: not our code, and harmless on this platform.
    if(ZELMOR_SANITIZER MATCHES "undefined")
        set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp"
                                    "${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
            TARGET_DIRECTORY zelmor_juce PROPERTIES COMPILE_OPTIONS "-fno-sanitize=function")
    endif()
else()
    zelmor_juce_library(zelmor_juce MODULES juce_audio_processors juce_audio_formats juce_dsp)
endif()
