# The operation role as a child process (run by tst_OperationCommandFile, also under another user).
add_executable(tstx_OperationRole ${CMAKE_CURRENT_LIST_DIR}/tstx_OperationRole.cpp)
target_link_libraries(tstx_OperationRole PRIVATE qb_all)
add_dependencies(tst_OperationCommandFile tstx_OperationRole)
