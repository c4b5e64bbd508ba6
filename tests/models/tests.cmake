# SPDX-License-Identifier: GPL-3.0-or-later
# The slow FUSE file system of the slow-mount tests (built only where libfuse3 is at hand; the
# tests skip without it).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(FUSE3_FOUND)
  add_executable(tstx_slowfs ${CMAKE_CURRENT_LIST_DIR}/tstx_slowfs.c)
  target_link_libraries(tstx_slowfs PRIVATE PkgConfig::FUSE3)
  set_target_properties(tstx_slowfs PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_dependencies(tst_frmLVShellModelSlowMount tstx_slowfs)
  add_dependencies(tst_frmSearchFSSlowMount tstx_slowfs)
  add_dependencies(tst_frmLVControler tstx_slowfs)
endif()

# The test packer plug-in, in bin/wcxtest/ (named ".wcx" so that the packer registry takes it as a
# packer plug-in), whole and lacking one entry point each.
function(qb_test_wcx_packer vname)
  add_library(wcx_${vname} MODULE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tstx_wcxpacker.cpp)
  target_include_directories(wcx_${vname} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(wcx_${vname} PRIVATE ${ARGN})
  set_target_properties(wcx_${vname} PROPERTIES PREFIX "" SUFFIX ".wcx" OUTPUT_NAME ${vname}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/wcxtest AUTOMOC OFF)
  add_dependencies(tst_uNonWinFSWCX wcx_${vname})
  add_dependencies(tst_frmLVNonFSModel wcx_${vname})
  add_dependencies(tst_uNonWinFSWCXHelper wcx_${vname})
endfunction()
qb_test_wcx_packer(packer)
qb_test_wcx_packer(nocaps WCX_NO_CAPS)
qb_test_wcx_packer(noprogress WCX_NO_PROCESSDATA)
qb_test_wcx_packer(nodetect WCX_NO_DETECT)
qb_test_wcx_packer(crashcaps WCX_CRASH_CAPS)
