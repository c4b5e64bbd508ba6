# SPDX-License-Identifier: GPL-3.0-or-later
# The cover flow once more on an X server where Mesa's software OpenGL is at hand: its renderer
# draws there as on a desktop, and must not load an OpenGL driver.
qb_isolated(isolated tst_unitFlyingCow_xvfb)
add_test(NAME tst_unitFlyingCow_xvfb
         COMMAND ${isolated} ${QB_XVFB_RUN} -a $<TARGET_FILE:tst_unitFlyingCow>)
set_tests_properties(tst_unitFlyingCow_xvfb PROPERTIES TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;LIBGL_ALWAYS_SOFTWARE=1;QT_LOGGING_RULES=*.debug=false")
# The flow's tests wait for glides to end (seconds each by the flow's easing) on a loaded machine.
if(TEST tst_unitFlyingCow)
  set_tests_properties(tst_unitFlyingCow PROPERTIES TIMEOUT 900)
endif()
# The pane's tests run parts again under Xvfb (the clipboard of other programs) and as another
# user: a loaded machine needs more than the usual time.
if(TEST tst_frmLV)
  set_tests_properties(tst_frmLV PROPERTIES TIMEOUT 900)
endif()

# The drive panel facing a mount that never answers.
include(${CMAKE_SOURCE_DIR}/tests/helpers/hangfs.cmake)
if(TARGET hangfs)
  add_dependencies(tst_framePanelDrive hangfs)
  add_dependencies(tst_ListingBesideADeadMount hangfs)
  add_dependencies(tst_PaneSideViews hangfs)
endif()

# The tree lists its volumes again whenever anything is mounted, and its tests hold on to nodes
# between steps: the tests that mount file systems of their own must not run beside it (nor it,
# which mounts one too, beside them).
if(TEST tst_frmShellTree)
  set_tests_properties(tst_frmShellTree PROPERTIES RUN_SERIAL TRUE)
endif()
