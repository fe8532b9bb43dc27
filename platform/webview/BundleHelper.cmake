# quorvane_bundle_webview_helper(<target>): puts quorvane-webview-helper beside the target's
# file (executable or plug-in shared object), where the web view component looks for it.
# Include this file from any folder; the helper target may be defined later.
function(quorvane_bundle_webview_helper target)
  add_dependencies(${target} quorvane-webview-helper)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorvane-webview-helper> $<TARGET_FILE_DIR:${target}>/
    VERBATIM)
endfunction()
