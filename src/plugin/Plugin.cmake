# The plugin formats and the standalone application around zelmor_core. Included from the top
# CMakeLists.txt (see there).

# Hosts store these codes and the LV2 URI in their projects: they never change.
set(ZELMOR_LV2_URI "https://quorvell.audio/plugins/zelmor")
juce_add_plugin(Zelmor
    COMPANY_NAME "Quorvell"
    PRODUCT_NAME "Zelmor"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Qrvl
    PLUGIN_CODE Zlmr
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    VST3_CATEGORIES Fx Distortion Dynamics
    LV2URI "${ZELMOR_LV2_URI}"
    FORMATS VST3 LV2 Standalone)
# Debian's JUCE ignores LV2URI above; the definition is what the LV2 wrapper reads.
target_compile_definitions(Zelmor PUBLIC JucePlugin_LV2URI="${ZELMOR_LV2_URI}"
    JUCE_VST3_CAN_REPLACE_VST2=0) # there is no VST2 version to replace
target_link_libraries(Zelmor PRIVATE zelmor_core)

# Our own standalone application class (a clean quit on SIGTERM, --jack, a checked settings file).
target_compile_definitions(Zelmor_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_sources(Zelmor_Standalone PRIVATE "${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp")
target_link_libraries(Zelmor_Standalone PRIVATE zelmor_core)
# Our warnings for our file only: JUCE's wrapper sources are compiled in the same target.
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp" PROPERTIES COMPILE_OPTIONS
    "$<TARGET_PROPERTY:zelmor_warnings,INTERFACE_COMPILE_OPTIONS>")
