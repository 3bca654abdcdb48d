# zelmor_layer(TARGET LAYERS <layers>)
#   Gives a target of src/ the headers of the layers it may use, and no others: an include root of
#   its own in the build folder that holds a link to each of those folders of src/. So
#   #include "plugin/PluginProcessor.h" compiles in the editor and does not in the state layer,
#   whose root has no plugin/. Consumers of the target get its root too.
function(zelmor_layer target)
    cmake_parse_arguments(ARG "" "" "LAYERS" ${ARGN})
    set(root "${CMAKE_BINARY_DIR}/layers/${target}")
    file(MAKE_DIRECTORY "${root}")

    foreach(layer IN LISTS ARG_LAYERS)
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${layer}" "${root}/${layer}" SYMBOLIC)
    endforeach()

    target_include_directories(${target} PUBLIC "${root}")
endfunction()
