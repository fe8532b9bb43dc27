# JUCE's modules, compiled once into one static, position-independent library that every
# target links. Debian's JUCE comes without its bundled FLAC, Ogg Vorbis and zlib, so the
# system libraries are linked from here.

pkg_check_modules(QUORVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbisfile vorbisenc vorbis ogg zlib libpng libjpeg)

# JUCE 7.0.5 gives each Linux window a timer at the display's refresh rate (100 Hz when the X
# server reports none) for the window's whole life, seen or not, and no call to pause it. Its
# juce_gui_basics is compiled from a copy with one small patch of ours: a window's timer rests
# while the window is unmapped (minimised, hidden) or fully covered, and runs again once seen.
# The patch also handles the events Xlib queued while JUCE waited for a reply outside its event
# callback: JUCE 7.0.5 leaves them until the display sends something more, so a map, or a close
# asked by the window manager, could wait for good once nothing else happens. And a window's size
# limits and the place it asked for go into one set of normal hints (JUCE set each without the
# other, so a window manager slow to map the window could place it itself and see it moved after).
find_program(QUORVANE_PATCH patch REQUIRED)
set(quorvane_gui_basics_patch ${CMAKE_CURRENT_LIST_DIR}/juce/juce_gui_basics-unseen-windows.patch)
set(quorvane_gui_basics_original ${JUCE_MODULES_DIR}/juce_gui_basics)
set(quorvane_gui_basics_copy ${CMAKE_BINARY_DIR}/juce-patched/juce_gui_basics)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvane_gui_basics_patch}
  ${quorvane_gui_basics_original}/native/juce_linux_Windowing.cpp
  ${quorvane_gui_basics_original}/native/x11/juce_linux_XWindowSystem.cpp
  ${quorvane_gui_basics_original}/native/x11/juce_linux_XWindowSystem.h)

# The copy is made again only when the patch or JUCE changes, so a configure run alone
# recompiles nothing.
file(SHA256 ${quorvane_gui_basics_patch} patch_hash)
file(SHA256 ${quorvane_gui_basics_original}/native/juce_linux_Windowing.cpp windowing_hash)
file(SHA256 ${quorvane_gui_basics_original}/native/x11/juce_linux_XWindowSystem.cpp x11_hash)
file(SHA256 ${quorvane_gui_basics_original}/native/x11/juce_linux_XWindowSystem.h x11_header_hash)
set(copy_stamp "${JUCE_VERSION} ${quorvane_gui_basics_original} ${patch_hash} ${windowing_hash} ${x11_hash} ${x11_header_hash}")
set(stamp_file ${quorvane_gui_basics_copy}.stamp)
set(stamp_found "")
if(EXISTS ${stamp_file} AND EXISTS ${quorvane_gui_basics_copy})
  file(READ ${stamp_file} stamp_found)
endif()
if(NOT stamp_found STREQUAL copy_stamp)
  file(REMOVE_RECURSE ${quorvane_gui_basics_copy} ${stamp_file})
  file(COPY ${quorvane_gui_basics_original} DESTINATION ${CMAKE_BINARY_DIR}/juce-patched)
  execute_process(
    COMMAND ${QUORVANE_PATCH} --batch --forward --quiet -p1 -i ${quorvane_gui_basics_patch}
    WORKING_DIRECTORY ${quorvane_gui_basics_copy}
    RESULT_VARIABLE patch_result
    OUTPUT_VARIABLE patch_output
    ERROR_VARIABLE patch_output)
  if(NOT patch_result EQUAL 0)
    message(FATAL_ERROR "${quorvane_gui_basics_patch} does not apply to ${quorvane_gui_basics_original} "
      "(JUCE ${JUCE_VERSION}):\n${patch_output}")
  endif()
  file(WRITE ${stamp_file} "${copy_stamp}")
endif()

get_target_property(gui_basics_sources juce_gui_basics INTERFACE_SOURCES)
list(TRANSFORM gui_basics_sources REPLACE "^${quorvane_gui_basics_original}/" "${quorvane_gui_basics_copy}/"
  OUTPUT_VARIABLE patched_sources)
if(patched_sources STREQUAL gui_basics_sources)
  message(FATAL_ERROR "juce_gui_basics compiles no source from ${quorvane_gui_basics_original}: ${gui_basics_sources}")
endif()
set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${patched_sources}")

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
