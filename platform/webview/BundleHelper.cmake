# quorvane_bundle_webview_helper(<target>): keeps a copy of quorvane-webview-helper beside the
# target's file (executable or plug-in shared object), where the web view component looks for
# it. Include this file from any folder; the helper target may be defined later.
function(quorvane_bundle_webview_helper target)
  add_custom_target(${target}_webview_helper ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorvane-webview-helper> $<TARGET_FILE_DIR:${target}>/
    DEPENDS quorvane-webview-helper
    VERBATIM)
  add_dependencies(${target} ${target}_webview_helper)
endfunction()
