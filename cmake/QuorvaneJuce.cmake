# JUCE's modules, compiled once into one static, position-independent library that every
# target links. Debian's JUCE comes without its bundled FLAC, Ogg Vorbis and zlib, so the
# system libraries are linked from here.

pkg_check_modules(QUORVANE_CODECS REQUIRED IMPORTED_TARGET flac vorbisfile vorbisenc vorbis ogg zlib libpng libjpeg)

find_program(QUORVANE_PATCH patch REQUIRED)

# Compiles a JUCE module from a copy in the build folder with patches of ours applied, in order:
# quorvane_patch_juce_module(module [TARGET target] PATCHES patch... FILES patched file...), where
# TARGET names the JUCE target compiling the module's sources when it is not the module's own
# (a plug-in format's wrapper). The copy is made again only when a patch or one of the patched
# JUCE files changes, so a configure run alone recompiles nothing.
function(quorvane_patch_juce_module module)
  cmake_parse_arguments(arg "" "TARGET" "PATCHES;FILES" ${ARGN})
  if(NOT arg_TARGET)
    set(arg_TARGET ${module})
  endif()
  set(original ${JUCE_MODULES_DIR}/${module})
  set(copy ${CMAKE_BINARY_DIR}/juce-patched/${module})
  set(watched ${arg_PATCHES})
  foreach(file IN LISTS arg_FILES)
    list(APPEND watched ${original}/${file})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${watched})

  set(copy_stamp "${JUCE_VERSION} ${original}")
  foreach(file IN LISTS watched)
    file(SHA256 ${file} hash)
    string(APPEND copy_stamp " ${hash}")
  endforeach()
  set(stamp_file ${copy}.stamp)
  set(stamp_found "")
  if(EXISTS ${stamp_file} AND EXISTS ${copy})
    file(READ ${stamp_file} stamp_found)
  endif()
  if(NOT stamp_found STREQUAL copy_stamp)
    file(REMOVE_RECURSE ${copy} ${stamp_file})
    file(COPY ${original} DESTINATION ${CMAKE_BINARY_DIR}/juce-patched)
    foreach(patch IN LISTS arg_PATCHES)
      execute_process(
        COMMAND ${QUORVANE_PATCH} --batch --forward --quiet -p1 -i ${patch}
        WORKING_DIRECTORY ${copy}
        RESULT_VARIABLE patch_result
        OUTPUT_VARIABLE patch_output
        ERROR_VARIABLE patch_output)
      if(NOT patch_result EQUAL 0)
        message(FATAL_ERROR "${patch} does not apply to ${original} (JUCE ${JUCE_VERSION}):\n${patch_output}")
      endif()
    endforeach()
    file(WRITE ${stamp_file} "${copy_stamp}")
  endif()

  get_target_property(sources ${arg_TARGET} INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE "^${original}/" "${copy}/" OUTPUT_VARIABLE patched_sources)
  if(patched_sources STREQUAL sources)
    message(FATAL_ERROR "${arg_TARGET} compiles no source from ${original}: ${sources}")
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES INTERFACE_SOURCES "${patched_sources}")
endfunction()

# JUCE 7.0.5 gives each Linux window a timer at the display's refresh rate (100 Hz when the X
# server reports none) for the window's whole life, seen or not, and no call to pause it: a
# window's timer rests while the window is unmapped (minimised, hidden) or fully covered, and
# runs again once seen. The patch also handles the events Xlib queued while JUCE waited for a
# reply outside its event callback: JUCE 7.0.5 leaves them until the display sends something
# more, so a map, or a close asked by the window manager, could wait for good once nothing else
# happens. And a window's size limits and the place it asked for go into one set of normal hints
# (JUCE set each without the other, so a window manager slow to map the window could place it
# itself and see it moved after). Until its first map a top-level window keeps the bounds it asked
# for: JUCE took the passing place the server reports while the window manager reparents it (the
# screen's corner) for the window's own and, when its first paint came then, moved it there.
# JUCE looks the window manager's atoms (WM_PROTOCOLS, WM_DELETE_WINDOW, _NET_WM_STATE…) up once
# and only if some client made them already: a program that reached the display before its window
# manager had started gave its windows no WM_PROTOCOLS, and the window manager's close then ended
# the program's whole connection (Xlib exits). The patch creates them.
quorvane_patch_juce_module(juce_gui_basics
  PATCHES ${CMAKE_CURRENT_LIST_DIR}/juce/juce_gui_basics-unseen-windows.patch
  FILES native/juce_linux_Windowing.cpp native/x11/juce_linux_XWindowSystem.cpp native/x11/juce_linux_XWindowSystem.h)

# JUCE 7.0.5's MP3 decoder lets a crafted frame's intensity-stereo bands run past the 576 lines
# of a granule: the indices stop at the granule's end. Its FLAC reader shifts every decoded
# sample left to 32 bits as a signed number, undefined for a negative one: shifted as unsigned.
quorvane_patch_juce_module(juce_audio_formats
  PATCHES ${CMAKE_CURRENT_LIST_DIR}/juce/juce_audio_formats-mp3-intensity-stereo.patch
          ${CMAKE_CURRENT_LIST_DIR}/juce/juce_audio_formats-flac-sample-shift.patch
  FILES codecs/juce_MP3AudioFormat.cpp codecs/juce_FlacAudioFormat.cpp)

# JUCE 7.0.5's LV2 wrapper shrinks its audio buffer to each block the host runs and grows it again,
# keeping its content, for any longer one: an allocation on the audio thread whenever a host's
# block grows (hosts split their cycles at loops, locates and automation points). The buffer keeps
# the size the host's largest block asked for (its required maxBlockLength option) and each block
# is a view of its first samples. Its editor's description lists ui:noUserResize, a feature, as
# extension data and the options interface, extension data, as a feature: a validator refuses
# both; the editor's own resize feature stays where it belongs.
quorvane_patch_juce_module(juce_audio_plugin_client TARGET juce_audio_plugin_client_LV2
  PATCHES ${CMAKE_CURRENT_LIST_DIR}/juce/juce_audio_plugin_client-lv2-block-buffer.patch
          ${CMAKE_CURRENT_LIST_DIR}/juce/juce_audio_plugin_client-lv2-ui-description.patch
  FILES LV2/juce_LV2_Client.cpp)

# JUCE 7.0.5's VST3 wrapper copies each bus's channel mapping, a vector, for every block: an
# allocation and a free on the audio thread each block. The mapping is read where it is. The
# wrapper includes this header by the module's name: its target puts the patched copies first.
quorvane_patch_juce_module(juce_audio_processors
  PATCHES ${CMAKE_CURRENT_LIST_DIR}/juce/juce_audio_processors-vst3-channel-mapping.patch
  FILES format_types/juce_VST3Common.h)
set(QUORVANE_JUCE_PATCHED_MODULES ${CMAKE_BINARY_DIR}/juce-patched)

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
