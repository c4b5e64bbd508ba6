# SPDX-License-Identifier: GPL-3.0-or-later
# hangfs: a FUSE file system whose every call blocks until it is killed (a dead network server),
# built only where libfuse3 is at hand; tests that mount it skip without it. Included by each
# test folder that needs it; add_dependencies(<test> hangfs) where defined.
if(NOT TARGET hangfs)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
  endif()
  if(FUSE3_FOUND)
    add_executable(hangfs ${CMAKE_CURRENT_LIST_DIR}/hangfs.c)
    target_link_libraries(hangfs PRIVATE PkgConfig::FUSE3)
    set_target_properties(hangfs PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
endif()
