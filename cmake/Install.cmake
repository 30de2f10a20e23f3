# Where VORNA's files go: `cmake --install <build> --component <name>` for
#   plugins   the VST3 and LV2 bundles (the LV2 bundle carries its presets)
#   presets   the factory presets where VST3 hosts look
#   programs  the Standalone app (vorna) and the offline renderer (vorna-render)
#   manpages  their manual pages
#   manual    the user manual, where the editor's help button looks for it
# in one of two layouts, chosen when installing by VORNA_INSTALL_LAYOUT in the
# environment, so that one build serves both:
#   system  Debian's folders below the prefix / (the package, with DESTDIR)
#   home    a user's own folders below the prefix $HOME (make install)
# A bundle or preset folder is replaced whole, so no file of an older build stays.
string(CONFIGURE [[
    set(vorna_layout "$ENV{VORNA_INSTALL_LAYOUT}")
    if(vorna_layout STREQUAL "home")
        set(vorna_vst3_dir ".vst3")
        set(vorna_lv2_dir ".lv2")
        set(vorna_vst3_presets_dir ".vst3/presets")
        set(vorna_bin_dir ".local/bin")
        set(vorna_man_dir ".local/share/man/man1")
        set(vorna_manual_dir ".config/Application Support/@VORNA_MAKER_NAME@/Documentation")
    elseif(vorna_layout STREQUAL "system" OR vorna_layout STREQUAL "")
        set(vorna_vst3_dir "usr/lib/vst3")
        set(vorna_lv2_dir "usr/lib/lv2")
        set(vorna_vst3_presets_dir "usr/share/vst3/presets")
        set(vorna_bin_dir "usr/bin")
        set(vorna_man_dir "usr/share/man/man1")
        # JUCE's system-wide application-data folder on Linux
        set(vorna_manual_dir "opt/Application Support/@VORNA_MAKER_NAME@/Documentation")
    else()
        message(FATAL_ERROR "VORNA_INSTALL_LAYOUT is \"${vorna_layout}\": use home or system")
    endif()
    function(vorna_replace path)
        file(REMOVE_RECURSE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${path}")
    endfunction()
    # One line for what a component installed, not one per file.
    function(vorna_installed path)
        message(STATUS "Installed: $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${path}")
    endfunction()
]] vorna_choose_layout @ONLY)
install(CODE "${vorna_choose_layout}" ALL_COMPONENTS)

function(vorna_install_bundle format)
    get_target_property(bundle VORNA_${format} JUCE_PLUGIN_ARTEFACT_FILE)
    get_filename_component(name "${bundle}" NAME)
    string(TOLOWER "${format}" folder)
    install(CODE "vorna_replace(\"\${vorna_${folder}_dir}/${name}\")" COMPONENT plugins)
    install(DIRECTORY "${bundle}" DESTINATION "\${vorna_${folder}_dir}" COMPONENT plugins USE_SOURCE_PERMISSIONS)
    install(CODE "vorna_installed(\"\${vorna_${folder}_dir}/${name}\")" COMPONENT plugins)
endfunction()
vorna_install_bundle(VST3)
vorna_install_bundle(LV2)

install(CODE "vorna_replace(\"\${vorna_vst3_presets_dir}/${VORNA_MAKER_NAME}/VORNA\")" COMPONENT presets)
install(DIRECTORY "${VORNA_PRESETS_DIR}/vst3/${VORNA_MAKER_NAME}/VORNA"
    DESTINATION "\${vorna_vst3_presets_dir}/${VORNA_MAKER_NAME}" COMPONENT presets)
install(CODE "vorna_installed(\"\${vorna_vst3_presets_dir}/${VORNA_MAKER_NAME}/VORNA\")" COMPONENT presets)

install(PROGRAMS "$<TARGET_FILE:VORNA_Standalone>" DESTINATION "\${vorna_bin_dir}" RENAME vorna COMPONENT programs)
install(PROGRAMS "$<TARGET_FILE:vorna-render>" DESTINATION "\${vorna_bin_dir}" COMPONENT programs)
install(CODE "vorna_installed(\"\${vorna_bin_dir}/vorna\")" COMPONENT programs)
install(CODE "vorna_installed(\"\${vorna_bin_dir}/vorna-render\")" COMPONENT programs)

# The manual pages, with the version filled in and compressed as Debian ships them.
set(VERSION "${PROJECT_VERSION}")
set(man_pages "")
foreach(page vorna vorna-render)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/${page}.1" "${CMAKE_BINARY_DIR}/man/${page}.1" @ONLY)
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/man/${page}.1.gz"
        COMMAND gzip -9nf -k "${page}.1"
        DEPENDS "${CMAKE_BINARY_DIR}/man/${page}.1"
        WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/man"
        VERBATIM)
    list(APPEND man_pages "${CMAKE_BINARY_DIR}/man/${page}.1.gz")
endforeach()
add_custom_target(vorna_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION "\${vorna_man_dir}" COMPONENT manpages)
install(CODE "vorna_installed(\"\${vorna_man_dir}\")" COMPONENT manpages)

if(VORNA_MANUAL_PDF)
    # 644: an executable PDF would be run rather than opened
    install(FILES "${VORNA_MANUAL_PDF}" DESTINATION "\${vorna_manual_dir}" COMPONENT manual)
    get_filename_component(manual_name "${VORNA_MANUAL_PDF}" NAME)
    install(CODE "vorna_installed(\"\${vorna_manual_dir}/${manual_name}\")" COMPONENT manual)
endif()

# What the package says of its maker (packaging/package.sh reads it).
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/packaging/maker.sh" CONTENT
    "maker_website='@VORNA_MAKER_WEBSITE@'\nmaker_contact='@VORNA_MAKER_CONTACT@'\n" @ONLY)
