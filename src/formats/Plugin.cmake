# The plugin formats and the standalone application: the processor joined to its editor
# (PluginFilter.cpp), in JUCE's wrappers. Included from the top
# CMakeLists.txt (see there).

# Hosts store these codes and the LV2 URI in their projects: they never change.
set(ZELMOR_LV2_URI "https://quorvell.audio/plugins/zelmor")
juce_add_plugin(Zelmor
    COMPANY_NAME "Quorvell"
    COMPANY_WEBSITE "https://quorvell.audio"
    COMPANY_EMAIL "packages@quorvell.audio"
    PRODUCT_NAME "Zelmor"
    DESCRIPTION "Analogue input stage: transformer, saturation and compression"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Qrvl
    PLUGIN_CODE Zlmr
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    VST3_CATEGORIES Fx Distortion Dynamics
    LV2URI "${ZELMOR_LV2_URI}"
    FORMATS ${ZELMOR_PLUGIN_FORMATS})
# Debian's JUCE ignores LV2URI above; the definition is what the LV2 wrapper reads.
target_compile_definitions(Zelmor PUBLIC JucePlugin_LV2URI="${ZELMOR_LV2_URI}"
    JUCE_VST3_CAN_REPLACE_VST2=0) # there is no VST2 version to replace
target_sources(Zelmor PRIVATE "${CMAKE_CURRENT_LIST_DIR}/PluginFilter.cpp")
target_link_libraries(Zelmor PRIVATE zelmor_gui)
zelmor_layer(Zelmor LAYERS formats gui plugin state dsp)

#===================================================================================================
# Each binary exports its format's entry points and nothing else (the names in exports/): with
# JUCE's symbols visible, two copies of Zelmor in one host shared JUCE's internals, and loading
# one beside the other, unloading it and loading it again crashed.
foreach(format VST3 LV2)
    # Sanitized binaries leave the sanitizers' runtime to the host that loads them (the tests'
    # own, sanitized as well), so JUCE's demand that nothing stay undefined cannot hold there.
    if(ZELMOR_SANITIZER)
        get_target_property(options Zelmor_${format} LINK_OPTIONS)
        list(REMOVE_ITEM options "-Wl,--no-undefined")
        set_target_properties(Zelmor_${format} PROPERTIES LINK_OPTIONS "${options}")
    endif()

    string(TOLOWER "${format}" map)
    target_link_options(Zelmor_${format} PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/exports/${map}.map"
                        LINKER:--exclude-libs,ALL)
    set_property(TARGET Zelmor_${format} APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/exports/${map}.map")
endforeach()

# LV2: JUCE puts the plugin and its UI into one binary, and LV2 wants each binary to export one
# entry point. JUCE's two are compiled under other names and kept inside; lv2/PluginEntry.cpp is
# the plugin binary's, and a small binary of its own (libZelmorUI.so) holds the UI's, which
# hands over to the UI in the plugin's binary (lv2/UiAccess.h).
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp" PROPERTIES
    COMPILE_DEFINITIONS "lv2_descriptor=juce_lv2_descriptor;lv2ui_descriptor=juce_lv2ui_descriptor")
target_sources(Zelmor_LV2 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/lv2/PluginEntry.cpp")

get_target_property(lv2_bundle Zelmor_LV2 LIBRARY_OUTPUT_DIRECTORY)
add_library(Zelmor_LV2_UI MODULE "${CMAKE_CURRENT_LIST_DIR}/lv2/UiEntry.cpp")
zelmor_layer(Zelmor_LV2_UI LAYERS formats)
target_link_libraries(Zelmor_LV2_UI PRIVATE zelmor_warnings ${CMAKE_DL_LIBS})
set_target_properties(Zelmor_LV2_UI PROPERTIES OUTPUT_NAME ZelmorUI PREFIX lib LIBRARY_OUTPUT_DIRECTORY "${lv2_bundle}")
target_link_options(Zelmor_LV2_UI PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/exports/lv2ui.map")
add_dependencies(Zelmor_LV2 Zelmor_LV2_UI)

# JUCE writes the bundle's Turtle after linking; what hosts read wrong in it is corrected after
# that (tools/lv2turtle/fix_turtle.py says what and why).
add_custom_command(TARGET Zelmor_LV2 POST_BUILD
    COMMAND python3 "${PROJECT_SOURCE_DIR}/tools/lv2turtle/fix_turtle.py" "${lv2_bundle}"
            --version "${PROJECT_VERSION}" --license "http://opensource.org/licenses/GPL-3.0"
            --ui-binary "libZelmorUI.so" --class lv2:DistortionPlugin --class lv2:DynamicsPlugin
    VERBATIM)

# Our own standalone application class (a clean quit on SIGTERM, --jack, a checked settings file).
if(TARGET Zelmor_Standalone)
    target_compile_definitions(Zelmor_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    target_sources(Zelmor_Standalone PRIVATE "${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp")
    target_link_libraries(Zelmor_Standalone PRIVATE zelmor_gui)
    # Our warnings for our file only: JUCE's wrapper sources are compiled in the same target.
    set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp" PROPERTIES COMPILE_OPTIONS
        "$<TARGET_PROPERTY:zelmor_warnings,INTERFACE_COMPILE_OPTIONS>")
endif()
