# The plugin formats and the standalone application: the processor joined to its editor
# (PluginFilter.cpp), in JUCE's wrappers. Included from the top
# CMakeLists.txt (see there).

# Hosts store these codes and the LV2 URI in their projects: they never change.
set(ZELMOR_LV2_URI "https://quorvell.audio/plugins/zelmor")
set(ZELMOR_DESCRIPTION "Analogue input stage: transformer, saturation and compression")

# JUCE's wrappers make the VST3 and the standalone; the LV2 is our own (lv2/Lv2.cmake): JUCE 7's
# publishes parameters that only hosts speaking its atom messages can see, and asks hosts for
# features many lack.
set(juce_formats ${ZELMOR_PLUGIN_FORMATS})
list(REMOVE_ITEM juce_formats LV2)
juce_add_plugin(Zelmor
    COMPANY_NAME "Quorvell"
    COMPANY_WEBSITE "https://quorvell.audio"
    COMPANY_EMAIL "packages@quorvell.audio"
    PRODUCT_NAME "Zelmor"
    DESCRIPTION "${ZELMOR_DESCRIPTION}"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Qrvl
    PLUGIN_CODE Zlmr
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    VST3_CATEGORIES Fx Distortion Dynamics
    FORMATS ${juce_formats})
target_compile_definitions(Zelmor PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0) # there is no VST2 version to replace
target_sources(Zelmor PRIVATE "${CMAKE_CURRENT_LIST_DIR}/PluginFilter.cpp")
target_link_libraries(Zelmor PRIVATE zelmor_gui)
zelmor_layer(Zelmor LAYERS formats gui plugin state dsp)

#===================================================================================================
# Each binary exports its format's entry points and nothing else (the names in exports/): with
# JUCE's symbols visible, two copies of Zelmor in one host shared JUCE's internals, and loading
# one beside the other, unloading it and loading it again crashed.
# zelmor_exports(TARGET MAP) gives a plugin binary its list.
function(zelmor_exports target map)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports/${map}.map"
                        LINKER:--exclude-libs,ALL)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports/${map}.map")
endfunction()

if(TARGET Zelmor_VST3)
    # Sanitized binaries leave the sanitizers' runtime to the host that loads them (the tests'
    # own, sanitized as well), so JUCE's demand that nothing stay undefined cannot hold there.
    if(ZELMOR_SANITIZER)
        get_target_property(options Zelmor_VST3 LINK_OPTIONS)
        list(REMOVE_ITEM options "-Wl,--no-undefined")
        set_target_properties(Zelmor_VST3 PROPERTIES LINK_OPTIONS "${options}")
    endif()
    zelmor_exports(Zelmor_VST3 vst3)
endif()

if("LV2" IN_LIST ZELMOR_PLUGIN_FORMATS)
    include("${CMAKE_CURRENT_LIST_DIR}/lv2/Lv2.cmake")
endif()

# Our own standalone application class (a clean quit on SIGTERM, --jack, a checked settings file).
if(TARGET Zelmor_Standalone)
    target_compile_definitions(Zelmor_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    target_sources(Zelmor_Standalone PRIVATE "${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp")
    target_link_libraries(Zelmor_Standalone PRIVATE zelmor_gui zelmor_juce_devices)
    # Our warnings for our file only: JUCE's wrapper sources are compiled in the same target.
    set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/StandaloneApp.cpp" PROPERTIES COMPILE_OPTIONS
        "$<TARGET_PROPERTY:zelmor_warnings,INTERFACE_COMPILE_OPTIONS>")
endif()
