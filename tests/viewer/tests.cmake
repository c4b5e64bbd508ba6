# SPDX-License-Identifier: GPL-3.0-or-later
# The viewer's media keys need a session bus of their own.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_ViewerShellHook.cpp WRAP dbus-run-session --)
# zathura embedded into the PDF view's window: on a real X server, with a session bus of its own
# (the page commands reach zathura there).
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_frmSumatraX11.cpp LIBS Qt6::PrintSupport
            WRAP ${QB_XVFB_RUN} -a -s "-screen 0 1280x1024x24" dbus-run-session -- ENV QT_QPA_PLATFORM=xcb)
# The visualiser draws with OpenGL: on a real X server (Mesa's software renderer).
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_frmBeatDrop.cpp LIBS Qt6::OpenGL
            WRAP ${QB_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ENV QT_QPA_PLATFORM=xcb)
# Tests that ask Qt Multimedia or TagLib themselves, beside the media module.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
target_link_libraries(tst_clsMMWrappers PRIVATE Qt6::Multimedia)
target_link_libraries(tst_MediaPulseAudio PRIVATE Qt6::Multimedia)
# It runs on its own: its media take long on busy cores (its limits leave room for that), and it
# mounts a file system that stops answering (hangfs), which the mount watchers of the tests that
# run beside it would meet.
set_tests_properties(tst_clsMMWrappers PROPERTIES RUN_SERIAL TRUE)
include(${CMAKE_SOURCE_DIR}/tests/helpers/hangfs.cmake)
if(TARGET hangfs)
  add_dependencies(tst_clsMMWrappers hangfs)
endif()
pkg_check_modules(QB_TEST_TAGLIB REQUIRED IMPORTED_TARGET taglib)
target_link_libraries(tst_MMTagATLWrapper PRIVATE PkgConfig::QB_TEST_TAGLIB)
# The code view's own editor, asked directly beside the code-view module.
target_link_libraries(tst_frmDSci PRIVATE ${QSCINTILLA_QT6})
# The media player full screen: the picture and the panel on a real X server, with each engine.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_ViewerFullScreen.cpp
            WRAP ${QB_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ENV QT_QPA_PLATFORM=xcb)
