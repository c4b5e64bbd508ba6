# SPDX-License-Identifier: GPL-3.0-or-later
# The VirusTotal key in a real Secret Service: a private session bus with an unlocked keyring.
add_executable(tstx_VirusTotalKeyring ${CMAKE_CURRENT_LIST_DIR}/tstx_VirusTotalKeyring.cpp)
target_link_libraries(tstx_VirusTotalKeyring PRIVATE qb_shared Qt6::Test)
qb_isolated(isolated tstx_VirusTotalKeyring)
add_test(NAME tstx_VirusTotalKeyring
         COMMAND ${isolated} dbus-run-session -- sh -c "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec $<TARGET_FILE:tstx_VirusTotalKeyring>")
set_tests_properties(tstx_VirusTotalKeyring PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# The hash tool on a session bus that starts the keyring on its first call, as a desktop's does.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_HashToolAsksTheKeyring.cpp WRAP dbus-run-session --)

# The digests are checked against the libraries themselves.
pkg_check_modules(QB_TEST_HASHLIBS REQUIRED IMPORTED_TARGET librhash mhash)
target_link_libraries(tst_HashDigests PRIVATE PkgConfig::QB_TEST_HASHLIBS)

# Where the compare window lands with its frame: on a real X server, with openbox as the window
# manager (the test starts it).
qb_add_x11_test(tstx_CompareWindowPlacement SCREEN "-screen 0 1280x800x24 -dpi 96" PCH PROGRAM)
