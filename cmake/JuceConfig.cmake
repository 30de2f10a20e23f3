# One interface target that carries every JUCE setting our targets share.
add_library(vorna_juce_config INTERFACE)
target_compile_definitions(vorna_juce_config INTERFACE
    JUCE_USE_CURL=0                 # the product makes no network requests
    JUCE_USE_FLAC=0                 # Debian's JUCE carries neither codec; we need neither
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
if(UNIX AND NOT APPLE)
    # Debian's JUCE removed its bundled zlib, libpng and libjpeg: link the system ones.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(VORNA_SYSTEM_IMAGE_LIBS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)
    target_link_libraries(vorna_juce_config INTERFACE PkgConfig::VORNA_SYSTEM_IMAGE_LIBS)
endif()
target_link_libraries(vorna_juce_config INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)



# Links a test, benchmark or tool against the plug-in's shared code (VORNA),
# with JUCE's headers and settings but without compiling JUCE again.
function(vorna_use_shared_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:VORNA,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:VORNA,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:VORNA,COMPILE_OPTIONS>)
    target_link_libraries(${target} PRIVATE VORNA)
endfunction()
