# SPDX-License-Identifier: GPL-3.0-or-later
# The maps dialog: once with a real Secret Service (a private session bus, and a keyring in the
# test's own folders, so that keyring tests running at the same time do not meet), once
# without any bus, where the keys stay in memory and the user is told.
add_executable(tstx_MapsSettings ${CMAKE_CURRENT_LIST_DIR}/tstx_MapsSettings.cpp)
target_link_libraries(tstx_MapsSettings PRIVATE qb_shared Qt6::Test)
qb_isolated(isolated tstx_MapsSettings_secret_service)
add_test(NAME tstx_MapsSettings_secret_service
         COMMAND ${isolated} dbus-run-session -- sh -c "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec $<TARGET_FILE:tstx_MapsSettings>")
qb_isolated(isolated tstx_MapsSettings_no_service)
add_test(NAME tstx_MapsSettings_no_service
         COMMAND ${isolated} $<TARGET_FILE:tstx_MapsSettings>)
set_tests_properties(tstx_MapsSettings_secret_service PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QB_EXPECT_SECRET_SERVICE=1")
set_tests_properties(tstx_MapsSettings_no_service PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")

# The launch recorder: a program that writes down the argument list it was started with.
add_executable(qb_recordargs ${CMAKE_CURRENT_LIST_DIR}/recordargs.cpp)
foreach(t tst_clsAppBar tst_MainToolLaunch tst_frmMainMenus)
  if(TARGET ${t})
    add_dependencies(${t} qb_recordargs)
    target_compile_definitions(${t} PRIVATE QB_RECORDER="$<TARGET_FILE:qb_recordargs>")
  endif()
endforeach()

# The main window's start with a last folder on a mount that never answers.
if(TARGET tstx_slowfs AND TARGET tst_frmMain)
  add_dependencies(tst_frmMain tstx_slowfs)
  add_dependencies(tst_frmMainPanes tstx_slowfs)
endif()

# The engine modules: what they take from the program is there, and their libraries stay out of
# the program's start.
# Qt Network belongs to the network module once no library of the program links it any more.
set(qb_module_only "gst|poppler|Qt6Multimedia|tag\\.|crypto\\.|crypto\\+\\+|mhash|rhash|projectM")
set(qb_program_links_network OFF)
foreach(lib qb_platform qb_common qb_fileops qb_models qb_frmLV qb_viewer qb_frmDiff qb_app)
  get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
  if("Qt6::Network" IN_LIST deps)
    set(qb_program_links_network ON)
  endif()
endforeach()
if(NOT qb_program_links_network)
  string(APPEND qb_module_only "|Qt6Network")
endif()
add_test(NAME modules_resolve
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/modules-resolve.sh $<TARGET_FILE:quillbarrow>
                 "^lib(${qb_module_only})"
                 $<TARGET_FILE:qb_media> $<TARGET_FILE:qb_pdf> $<TARGET_FILE:qb_digests> $<TARGET_FILE:qb_network>)

# The window facing folders that stop answering (its mounts need a mount namespace of its own).
include(${CMAKE_SOURCE_DIR}/tests/helpers/hangfs.cmake)
add_executable(tstx_WindowNeverWaits ${CMAKE_CURRENT_LIST_DIR}/tstx_WindowNeverWaits.cpp)
target_link_libraries(tstx_WindowNeverWaits PRIVATE qb_shared Qt6::Test)
qb_test_flags(tstx_WindowNeverWaits)
qb_use_test_pch(tstx_WindowNeverWaits)
add_dependencies(tstx_WindowNeverWaits qb_resources qb_modules)
foreach(fs hangfs tstx_slowfs)
  if(TARGET ${fs})
    add_dependencies(tstx_WindowNeverWaits ${fs})
  endif()
endforeach()
# The actions on a pane whose folder stopped answering, and every way out of a last folder that
# is dead or slow at start, run in the suite.
qb_isolated(isolated tstx_WindowNeverWaits)
add_test(NAME tstx_WindowNeverWaits
         COMMAND ${isolated} ${CMAKE_SOURCE_DIR}/tests/private-mounts.sh $<TARGET_FILE:tstx_WindowNeverWaits>)
# A function that waits on a dead mount ends the run after QtTest's watchdog (which times a test
# function with all its rows: the twelve ways out take about a minute on a busy machine) instead
# of holding CI; the file systems die with the test.
set_tests_properties(tstx_WindowNeverWaits PROPERTIES TIMEOUT 400
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;QTEST_FUNCTION_TIMEOUT=180000")
# The launch hook of the copy dialog lives in a file of its own (its headers and the panes' clash).
if(TARGET tst_WorkingWhileBusy)
  target_sources(tst_WorkingWhileBusy PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OperationLaunchHook.cpp)
endif()
if(TARGET tst_SkinnedWindows)
  target_sources(tst_SkinnedWindows PRIVATE ${CMAKE_CURRENT_LIST_DIR}/OperationLaunchHook.cpp)
endif()
# Every action of the main window run as a user runs it, in each layout: one ctest per layout and
# half of the table, so that each stays well inside the time-out on a busy machine.
add_executable(tstx_MainWindowActions ${CMAKE_CURRENT_LIST_DIR}/tstx_MainWindowActions.cpp)
target_link_libraries(tstx_MainWindowActions PRIVATE qb_shared Qt6::Test)
qb_test_flags(tstx_MainWindowActions)
qb_use_test_pch(tstx_MainWindowActions)
add_dependencies(tstx_MainWindowActions qb_recordargs qb_resources qb_modules)
target_compile_definitions(tstx_MainWindowActions PRIVATE QB_RECORDER="$<TARGET_FILE:qb_recordargs>")
foreach(layout ribbon classic)
  foreach(part 1 2)
    qb_isolated(isolated tstx_MainWindowActions_${layout}_${part})
    add_test(NAME tstx_MainWindowActions_${layout}_${part}
             COMMAND ${isolated} $<TARGET_FILE:tstx_MainWindowActions>)
    set_tests_properties(tstx_MainWindowActions_${layout}_${part} PROPERTIES TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;QB_ACTIONS_LAYOUT=${layout};QB_ACTIONS_PART=${part}/2")
  endforeach()
endforeach()
# The window facing an archive whose folder stops answering (a real 7-Zip archive on hangfs).
add_executable(tstx_ArchiveNeverWaits ${CMAKE_CURRENT_LIST_DIR}/tstx_ArchiveNeverWaits.cpp)
target_link_libraries(tstx_ArchiveNeverWaits PRIVATE qb_shared Qt6::Test)
qb_test_flags(tstx_ArchiveNeverWaits)
qb_use_test_pch(tstx_ArchiveNeverWaits)
add_dependencies(tstx_ArchiveNeverWaits qb_resources qb_modules)
if(TARGET hangfs)
  add_dependencies(tstx_ArchiveNeverWaits hangfs)
endif()
qb_isolated(isolated tstx_ArchiveNeverWaits)
add_test(NAME tstx_ArchiveNeverWaits
         COMMAND ${isolated} ${CMAKE_SOURCE_DIR}/tests/private-mounts.sh $<TARGET_FILE:tstx_ArchiveNeverWaits>)
set_tests_properties(tstx_ArchiveNeverWaits PROPERTIES TIMEOUT 400
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;QTEST_FUNCTION_TIMEOUT=180000")

# The installed tree: this build installed into a staging folder (nothing built again) and checked
# as the desktop meets it.
if(TARGET tst_InstalledTree)
  add_dependencies(tst_InstalledTree quillbarrow qb_icons)
  target_compile_definitions(tst_InstalledTree PRIVATE QB_BUILD_DIR="${CMAKE_BINARY_DIR}"
                             QB_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()
# The Debian package: made by CPack from this build into the test's own folder, and checked with
# the tools a Debian user trusts (lintian, man). Packing and lintian take minutes on a loaded machine.
if(TARGET tst_DebianPackage)
  add_dependencies(tst_DebianPackage quillbarrow qb_icons qb_docs)
  target_compile_definitions(tst_DebianPackage PRIVATE QB_BUILD_DIR="${CMAKE_BINARY_DIR}"
                             QB_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}")
  set_tests_properties(tst_DebianPackage PROPERTIES TIMEOUT 1200)
endif()
# The end of the process is watched in a child started the program's way.
if(TARGET tst_ProcessEnd)
  add_dependencies(tst_ProcessEnd qb_resources qb_modules)
endif()
# The viewer embedded in a "Preview" page: a viewer process of the program on a real X server.
qb_add_x11_test(tstx_PreviewPageFit SCREEN "-screen 0 1600x1200x24" PCH PROGRAM)
# The keyboard between the file lists and the viewer embedded in a "Preview" page: real clicks
# and keys (xdotool), with openbox as the window manager (the test starts it).
qb_add_x11_test(tstx_PreviewKeyboard SCREEN "-screen 0 1600x1200x24" PCH PROGRAM)
# Where the main window lands with its frame: with openbox as the window manager (the test
# starts it).
qb_add_x11_test(tstx_MainWindowPlacement SCREEN "-screen 0 1280x1024x24 -dpi 96" PCH)
# The ribbon under the real pointer, its pixels read from the X server: with openbox as the
# window manager (the test starts it) and xdotool.
qb_add_x11_test(tstx_MainWindowRibbon SCREEN "-screen 0 1280x1024x24 -dpi 96" PCH)
# The list's cursor row under the real pointer, its pixels read from the X server: with openbox
# as the window manager (the test starts it) and xdotool.
qb_add_x11_test(tstx_ListCursorPaints SCREEN "-screen 0 1280x1024x24 -dpi 96" PCH)
# An operation's progress window stands over the main window while it runs: with openbox as the
# window manager (the test starts it), a copy from a slow file system (hangfs) and an FTP download.
qb_add_x11_test(tstx_OperationWindows SCREEN "-screen 0 1280x1024x24" PCH WRAP ${CMAKE_SOURCE_DIR}/tests/private-mounts.sh)
if(TARGET hangfs)
  add_dependencies(tstx_OperationWindows hangfs)
endif()
# The file manager and a compare window, two processes on one settings file.
qb_add_x11_test(tstx_SettingsOfTwoRoles SCREEN "-screen 0 1280x1024x24" PROGRAM)
# Outside a desktop session the session bus and keyring the program starts end with it.
qb_add_x11_test(tstx_ProgramLeavesNoProcess SCREEN "-screen 0 1280x1024x24" PROGRAM)
# The file manager's window as the desktop sees it: the program's icon.
qb_add_x11_test(tstx_ProgramWindowIcon SCREEN "-screen 0 1280x1024x24" PROGRAM DEPENDS qb_icons)
# A skin chosen in the running window reaches the tools it starts afterwards.
qb_add_x11_test(tstx_LiveSkin SCREEN "-screen 0 1280x1024x24" PCH PROGRAM)
# The window's menus, pop-ups and keys under the real keyboard and pointer (xdotool), with
# openbox as the window manager (the test starts it).
qb_add_x11_test(tstx_MenusAndKeys SCREEN "-screen 0 1280x1024x24" PCH)
# The desktop entry's actions started through GIO without files, as a menu or a dock starts them.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(QB_GIO_UNIX QUIET IMPORTED_TARGET gio-unix-2.0)
endif()
if(QB_GIO_UNIX_FOUND)
  add_executable(qb_launchaction ${CMAKE_CURRENT_LIST_DIR}/launchaction.c)
  target_link_libraries(qb_launchaction PRIVATE PkgConfig::QB_GIO_UNIX)
  add_executable(tstx_DesktopActions ${CMAKE_CURRENT_LIST_DIR}/tstx_DesktopActions.cpp)
  target_link_libraries(tstx_DesktopActions PRIVATE qb_shared Qt6::Test)
  qb_test_flags(tstx_DesktopActions)
  qb_use_test_pch(tstx_DesktopActions)
  add_dependencies(tstx_DesktopActions quillbarrow qb_resources qb_modules qb_launchaction)
  target_compile_definitions(tstx_DesktopActions PRIVATE QB_PROGRAM="$<TARGET_FILE:quillbarrow>"
      QB_LAUNCHER="$<TARGET_FILE:qb_launchaction>" QB_DESKTOP_ENTRY="${CMAKE_SOURCE_DIR}/desktop/quillbarrow.desktop")
  qb_isolated(isolated tstx_DesktopActions)
  add_test(NAME tstx_DesktopActions
           COMMAND ${isolated} ${QB_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:tstx_DesktopActions>)
  set_tests_properties(tstx_DesktopActions PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_LOGGING_RULES=*.debug=false")
endif()

# The set-up's package lists: building and running the program installs no service.
add_test(NAME set_up_packages_start_no_service
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/packages-services.sh ${CMAKE_SOURCE_DIR}/scripts)

# The set-up on a machine where the packages are missing, with stand-ins for apt-get, sudo and cmake.
add_test(NAME set_up_installs_what_is_missing
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/set-up-installs.sh ${CMAKE_SOURCE_DIR}/scripts)
# The set-up in the README's order with the real CMake: the tests' set-up after the program's
# registers every test (the configure runs twice: minutes on a loaded machine).
add_test(NAME set_up_registers_every_test
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/set-up-registers.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(set_up_registers_every_test PROPERTIES TIMEOUT 600)
# The address bar under the real keyboard (xdotool), with openbox as the window manager.
add_executable(tstx_AddressBarKeys ${CMAKE_CURRENT_LIST_DIR}/tstx_AddressBarKeys.cpp)
target_link_libraries(tstx_AddressBarKeys PRIVATE qb_shared Qt6::Test)
qb_test_flags(tstx_AddressBarKeys)
qb_use_test_pch(tstx_AddressBarKeys)
add_dependencies(tstx_AddressBarKeys qb_resources qb_modules)
qb_isolated(isolated tstx_AddressBarKeys)
add_test(NAME tstx_AddressBarKeys
         COMMAND ${isolated} ${QB_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:tstx_AddressBarKeys>)
set_tests_properties(tstx_AddressBarKeys PROPERTIES TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_LOGGING_RULES=*.debug=false")
