# JUCE 7.0.5's LV2 and VST3 wrappers need small changes for real hosts (see the README and the two
# patches next to this file). The installed JUCE is never touched: at configure time its wrapper
# sources are copied into the build folder, patched there, and the plug-in formats compile the
# copies instead. A patch that no longer applies (another JUCE) stops the configuration.

find_program (KELVO_PATCH_PROGRAM patch REQUIRED)

get_target_property (kelvo_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set (kelvo_client "${kelvo_juce_modules}/juce_audio_plugin_client")
set (kelvo_patched "${CMAKE_BINARY_DIR}/juce-wrappers/juce_audio_plugin_client")
set (kelvo_work "${CMAKE_BINARY_DIR}/juce-wrappers/work")

# format, wrapper source relative to the module, the module's entry file for the format, patch
set (kelvo_wrapper_patches
    "LV2|LV2/juce_LV2_Client.cpp|juce_audio_plugin_client_LV2.cpp|lv2-client.patch"
    "VST3|VST3/juce_VST3_Wrapper.cpp|juce_audio_plugin_client_VST3.cpp|vst3-wrapper.patch")

# The wrappers include their helpers by relative path.
file (COPY "${kelvo_client}/utility" DESTINATION "${kelvo_patched}")

foreach (entry IN LISTS kelvo_wrapper_patches)
    string (REPLACE "|" ";" entry "${entry}")
    list (GET entry 0 format)
    list (GET entry 1 wrapper)
    list (GET entry 2 entryFile)
    list (GET entry 3 patchFile)
    set (patchPath "${CMAKE_CURRENT_LIST_DIR}/${patchFile}")
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patchPath}")

    # JUCE's files have CRLF line ends; the patches are kept with plain LF.
    file (REMOVE_RECURSE "${kelvo_work}")
    file (READ "${kelvo_client}/${wrapper}" text)
    string (REPLACE "\r\n" "\n" text "${text}")
    file (WRITE "${kelvo_work}/${wrapper}" "${text}")

    execute_process (COMMAND "${KELVO_PATCH_PROGRAM}" --batch --forward --quiet -p1 -d "${kelvo_work}" -i "${patchPath}"
                     RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if (NOT result EQUAL 0)
        message (FATAL_ERROR "${patchFile} does not apply to ${kelvo_client}/${wrapper}:\n${output}")
    endif()

    # Copied only when changed, so that reconfiguring does not rebuild the wrappers.
    get_filename_component (folder "${kelvo_patched}/${wrapper}" DIRECTORY)
    file (MAKE_DIRECTORY "${folder}")
    file (COPY_FILE "${kelvo_work}/${wrapper}" "${kelvo_patched}/${wrapper}" ONLY_IF_DIFFERENT)
    file (COPY_FILE "${kelvo_client}/${entryFile}" "${kelvo_patched}/${entryFile}" ONLY_IF_DIFFERENT)

    # Every format target compiles every entry file (each is guarded by its format's macro).
    foreach (target IN ITEMS juce_audio_plugin_client_LV2 juce_audio_plugin_client_VST3 juce_audio_plugin_client_Standalone)
        get_target_property (sources ${target} INTERFACE_SOURCES)
        list (TRANSFORM sources REPLACE "^${kelvo_client}/${entryFile}$" "${kelvo_patched}/${entryFile}")
        set_target_properties (${target} PROPERTIES INTERFACE_SOURCES "${sources}")
    endforeach()
endforeach()

file (REMOVE_RECURSE "${kelvo_work}")
