# JUCE's modules, compiled once into one static, position-independent library that every
# target links. Debian's JUCE comes without its bundled FLAC, Ogg Vorbis and zlib, so the
# system libraries are linked from here.

pkg_check_modules(QUORVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbisfile vorbisenc vorbis ogg zlib libpng libjpeg)

add_library(quorvane_juce STATIC)
set_target_properties(quorvane_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_link_libraries(quorvane_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_devices
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_recommended_config_flags
  PUBLIC
    PkgConfig::QUORVANE_CODECS
    juce::juce_recommended_warning_flags)

target_compile_definitions(quorvane_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0)

# Everything that links the library sees the modules' headers and settings.
target_include_directories(quorvane_juce INTERFACE $<TARGET_PROPERTY:quorvane_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(quorvane_juce INTERFACE $<TARGET_PROPERTY:quorvane_juce,COMPILE_DEFINITIONS>)
