# Builds the editor page (page/, Vite + React) into one self-contained HTML
# file in the build tree and embeds it in the plug-in as binary data.
set(VORNA_PAGE_DIR "${CMAKE_BINARY_DIR}/page")
set(VORNA_PAGE_HTML "${VORNA_PAGE_DIR}/index.html")
file(MAKE_DIRECTORY "${VORNA_PAGE_DIR}")

if(EXISTS "${PROJECT_SOURCE_DIR}/page/package.json")
    find_program(NPM_PROGRAM npm REQUIRED)
    file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/page/src/*"
        "${PROJECT_SOURCE_DIR}/page/index.html"
        "${PROJECT_SOURCE_DIR}/page/*.config.*")
    set(page_stamp "${VORNA_PAGE_DIR}/npm-ci.stamp")
    add_custom_command(OUTPUT "${page_stamp}"
        COMMAND "${NPM_PROGRAM}" ci --no-audit --no-fund --loglevel=error
        COMMAND ${CMAKE_COMMAND} -E touch "${page_stamp}"
        DEPENDS "${PROJECT_SOURCE_DIR}/page/package-lock.json"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/page"
        COMMENT "Installing the page's npm packages"
        VERBATIM)
    add_custom_command(OUTPUT "${VORNA_PAGE_HTML}"
        COMMAND "${NPM_PROGRAM}" run --silent build -- --outDir "${VORNA_PAGE_DIR}" --emptyOutDir false
        DEPENDS "${page_stamp}" ${page_inputs}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/page"
        COMMENT "Building the editor page"
        VERBATIM)
else()
    # Until the page exists, a one-line stand-in keeps the editor buildable.
    file(WRITE "${VORNA_PAGE_HTML}" "<!doctype html><html><body>VORNA</body></html>\n")
endif()
add_custom_target(vorna_page_html DEPENDS "${VORNA_PAGE_HTML}")

juce_add_binary_data(vorna_page_data
    HEADER_NAME VornaPageData.h
    NAMESPACE VornaPageData
    SOURCES "${VORNA_PAGE_HTML}")
add_dependencies(vorna_page_data vorna_page_html)
# Compiled into the plug-ins, which export only their entry points.
set_target_properties(vorna_page_data PROPERTIES CXX_VISIBILITY_PRESET hidden)
