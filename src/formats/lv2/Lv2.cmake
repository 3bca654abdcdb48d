# The LV2 plugin: its bundle in build/Zelmor_artefacts/<config>/LV2/Zelmor.lv2, beside JUCE's
# VST3 and standalone, holding
#   libZelmor.so     the plugin (Lv2Dsp), exporting lv2_descriptor alone
#   libZelmorUI.so   its editor (Lv2Editor), exporting lv2ui_descriptor alone
#   *.ttl            written by zelmor-lv2-turtle from the parameter table and the factory programs
# Included from Plugin.cmake.

set(lv2_bundle "${CMAKE_BINARY_DIR}/Zelmor_artefacts/$<CONFIG>/LV2/Zelmor.lv2")

# The plugin's code and its editor's, as libraries that the binaries and the tests link.
add_library(zelmor_lv2 STATIC "${CMAKE_CURRENT_LIST_DIR}/ProgramLink.cpp" "${CMAKE_CURRENT_LIST_DIR}/Lv2Dsp.cpp")
zelmor_layer(zelmor_lv2 LAYERS formats plugin state dsp)
target_link_libraries(zelmor_lv2 PUBLIC zelmor_plugin PRIVATE zelmor_warnings)
target_compile_definitions(zelmor_lv2 PUBLIC ZELMOR_LV2_URI="${ZELMOR_LV2_URI}")

add_library(zelmor_lv2_editor STATIC "${CMAKE_CURRENT_LIST_DIR}/Lv2Editor.cpp")
zelmor_layer(zelmor_lv2_editor LAYERS formats gui plugin state dsp)
target_link_libraries(zelmor_lv2_editor PUBLIC zelmor_lv2 zelmor_gui PRIVATE zelmor_warnings)

# zelmor_lv2_binary(TARGET NAME SOURCE LIBRARY MAP): a binary of the bundle.
function(zelmor_lv2_binary target name source library map)
    add_library(${target} MODULE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${source}")
    target_link_libraries(${target} PRIVATE ${library} zelmor_warnings)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX lib LIBRARY_OUTPUT_DIRECTORY "${lv2_bundle}")
    zelmor_exports(${target} ${map})
    # Everything a plugin binary uses is in it, or in the host's C library; sanitized binaries
    # leave the sanitizers' runtime to the host that loads them.
    if(NOT ZELMOR_SANITIZER)
        target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
endfunction()

zelmor_lv2_binary(Zelmor_LV2 Zelmor PluginEntry.cpp zelmor_lv2 lv2)
zelmor_lv2_binary(Zelmor_LV2_UI ZelmorUI UiEntry.cpp zelmor_lv2_editor lv2ui)

# The Turtle, written again whenever the writer (and so the table or a program) changes.
add_executable(zelmor-lv2-turtle "${CMAKE_CURRENT_LIST_DIR}/TurtleWriter.cpp")
zelmor_layer(zelmor-lv2-turtle LAYERS formats plugin state dsp)
target_link_libraries(zelmor-lv2-turtle PRIVATE zelmor_plugin zelmor_warnings)
target_compile_definitions(zelmor-lv2-turtle PRIVATE ZELMOR_LV2_URI="${ZELMOR_LV2_URI}" ZELMOR_DESCRIPTION="${ZELMOR_DESCRIPTION}"
    ZELMOR_LV2_BINARY="libZelmor.so" ZELMOR_LV2_UI_BINARY="libZelmorUI.so")
set_target_properties(zelmor-lv2-turtle PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

set(turtle_files "")
foreach(file manifest dsp ui presets)
    list(APPEND turtle_files "${lv2_bundle}/${file}.ttl")
endforeach()
add_custom_command(OUTPUT ${turtle_files}
    COMMAND zelmor-lv2-turtle "${lv2_bundle}" "${PROJECT_VERSION}"
    DEPENDS zelmor-lv2-turtle
    COMMENT "Describing the LV2 bundle"
    VERBATIM)
add_custom_target(Zelmor_LV2_Turtle DEPENDS ${turtle_files})
add_dependencies(Zelmor_LV2 Zelmor_LV2_UI Zelmor_LV2_Turtle)
