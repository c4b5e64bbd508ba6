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
