# Where JUCE 8 comes from: -DVORNA_JUCE_DIR=/path/to/JUCE, or else the tree that
# third_party/juce/fetch-juce.sh unpacks from Debian's source archive into ~/.cache/vorna.
set(VORNA_JUCE_DIR "" CACHE PATH "A JUCE 8 source tree (default: fetched into the per-user cache)")

if(NOT VORNA_JUCE_DIR)
    if(APPLE)
        message(FATAL_ERROR "On macOS pass -DVORNA_JUCE_DIR=<a JUCE 8 source tree>.")
    endif()
    execute_process(
        COMMAND bash "${PROJECT_SOURCE_DIR}/third_party/juce/fetch-juce.sh"
        OUTPUT_VARIABLE fetched_juce
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${fetched_juce}/CMakeLists.txt")
        message(FATAL_ERROR "Could not fetch JUCE 8 (third_party/juce/fetch-juce.sh). Run tools/setup.sh first.")
    endif()
    set(VORNA_JUCE_DIR "${fetched_juce}" CACHE PATH "A JUCE 8 source tree" FORCE)
endif()

if(NOT EXISTS "${VORNA_JUCE_DIR}/modules/juce_core/juce_core.h")
    message(FATAL_ERROR "VORNA_JUCE_DIR (${VORNA_JUCE_DIR}) is not a JUCE source tree.")
endif()
message(STATUS "JUCE source: ${VORNA_JUCE_DIR}")
add_subdirectory("${VORNA_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
