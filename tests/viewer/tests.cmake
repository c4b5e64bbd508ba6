# The viewer's media keys need a session bus of their own.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_ViewerShellHook.cpp WRAP dbus-run-session --)
