# SPDX-License-Identifier: GPL-3.0-or-later
# The operation role as a child process (run by tst_OperationCommandFile, also under another user).
add_executable(tstx_OperationRole ${CMAKE_CURRENT_LIST_DIR}/tstx_OperationRole.cpp)
target_link_libraries(tstx_OperationRole PRIVATE qb_shared)
add_dependencies(tst_OperationCommandFile tstx_OperationRole)

# The taskbar progress: read from a private session bus, and silent without one.
add_executable(tstx_TaskbarProgress ${CMAKE_CURRENT_LIST_DIR}/tstx_TaskbarProgress.cpp)
target_link_libraries(tstx_TaskbarProgress PRIVATE qb_shared Qt6::Test Qt6::DBus)
qb_isolated(isolated tstx_TaskbarProgress_session_bus)
add_test(NAME tstx_TaskbarProgress_session_bus
         COMMAND ${isolated} dbus-run-session -- $<TARGET_FILE:tstx_TaskbarProgress>)
qb_isolated(isolated tstx_TaskbarProgress_no_bus)
add_test(NAME tstx_TaskbarProgress_no_bus
         COMMAND ${isolated} $<TARGET_FILE:tstx_TaskbarProgress>)
set_tests_properties(tstx_TaskbarProgress_session_bus PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QB_EXPECT_SESSION_BUS=1")
set_tests_properties(tstx_TaskbarProgress_no_bus PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")

# The asking process of an elevated operation, run as another user; the real program runs the role.
add_executable(tstx_AskingProcess ${CMAKE_CURRENT_LIST_DIR}/tstx_AskingProcess.cpp)
target_link_libraries(tstx_AskingProcess PRIVATE qb_shared)
add_dependencies(tst_OperationCommandFile tstx_AskingProcess quillbarrow)

# Copies and trash records under interrupted and short system calls: a library preloaded into
# the test disturbs them.
add_library(qbtest_interrupting SHARED ${CMAKE_SOURCE_DIR}/tests/helpers/interrupting.c)
set_target_properties(qbtest_interrupting PROPERTIES AUTOMOC OFF)
target_link_libraries(qbtest_interrupting PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(tst_InterruptedTransfers qbtest_interrupting)
# A copy killed by the shim in the operation role, and the next copy that finds what it left.
add_dependencies(tst_InterruptedTransfers tstx_OperationRole)
set_tests_properties(tst_InterruptedTransfers PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;LD_PRELOAD=$<TARGET_FILE:qbtest_interrupting>")

# A file system that reports no blocks for a file full of data (hangfs serving a real file).
include(${CMAKE_SOURCE_DIR}/tests/helpers/hangfs.cmake)
if(TARGET hangfs)
  add_dependencies(tst_trdFileOperations hangfs)
endif()

# Names given where renames cannot refuse a taken name, with another program racing for it, and a
# close() that fails late: the same preloaded library plays the file system.
add_dependencies(tst_NamingWithoutReplacing qbtest_interrupting)
set_tests_properties(tst_NamingWithoutReplacing PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;LD_PRELOAD=$<TARGET_FILE:qbtest_interrupting>")
