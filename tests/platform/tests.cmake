# The private temporary folder taken by other users: over a /tmp of its own, in a mount namespace
# of its own.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_PrivateTempFolder.cpp WRAP ${CMAKE_CURRENT_SOURCE_DIR}/private-mounts.sh)
