# lv_use_monitor_core(<target>)
#
# Compiles the desktop-session helpers (monitor/src/core) into <target>: linking an object
# library links its objects in, so each deliverable has its own copy and its own statics.
function(lv_use_monitor_core target)
    target_link_libraries(${target} PRIVATE LvMonitorCore)
endfunction()
