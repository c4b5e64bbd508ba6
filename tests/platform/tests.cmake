# SPDX-License-Identifier: GPL-3.0-or-later
# The private temporary folder taken by other users: over a /tmp of its own, in a mount namespace
# of its own.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_PrivateTempFolder.cpp WRAP ${CMAKE_CURRENT_SOURCE_DIR}/private-mounts.sh)
# The mount table read again only when the kernel tells of a change: mounts of its own.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_MountTable.cpp WRAP ${CMAKE_CURRENT_SOURCE_DIR}/private-mounts.sh)

# Modules beside the program as other builds leave them, for the module loader's test.
foreach(kind GOOD NO_INTERFACE NO_STAMP OTHER)
  string(TOLOWER ${kind} lower)
  add_library(qbtest_standin_${lower} MODULE ${CMAKE_SOURCE_DIR}/tests/helpers/ModuleStandIn.cpp)
  target_include_directories(qbtest_standin_${lower} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(qbtest_standin_${lower} PRIVATE Qt6::Core)
  target_compile_definitions(qbtest_standin_${lower} PRIVATE QB_STANDIN_${kind})
  set_target_properties(qbtest_standin_${lower} PROPERTIES AUTOMOC OFF PREFIX "lib" OUTPUT_NAME qb_standin_${lower}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin CXX_VISIBILITY_PRESET hidden)
  add_dependencies(tst_EngineModule qbtest_standin_${lower})
endforeach()

# Computer's sizes of a volume whose mount never answers.
include(${CMAKE_SOURCE_DIR}/tests/helpers/hangfs.cmake)
if(TARGET hangfs)
  add_dependencies(tst_ShellFolderColumns hangfs)
endif()
