# SPDX-License-Identifier: GPL-3.0-or-later
# Thumbnail plug-ins built for the plug-in loader's test, one per behaviour, in bin/qbxtest/.
function(qb_test_qbx_plugin vname)
  add_library(qbx_${vname} MODULE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tstx_qbxplugin.cpp)
  target_include_directories(qbx_${vname} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(qbx_${vname} PRIVATE ${ARGN})
  set_target_properties(qbx_${vname} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME ${vname}
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/qbxtest AUTOMOC OFF)
  add_dependencies(tst_clsQBXPluginManagment qbx_${vname})
endfunction()
qb_test_qbx_plugin(red QBX_COLOR=0xffff0000u [[QBX_NAME="Red drawer"]])
qb_test_qbx_plugin(blue QBX_COLOR=0xff0000ffu [[QBX_NAME="Blue drawer"]])
qb_test_qbx_plugin(noname QBX_COLOR=0xff00ff00u QBX_NO_NAME)
qb_test_qbx_plugin(notplugin QBX_COLOR=0xff00ff00u [[QBX_NAME="x"]] QBX_NOT_PLUGIN)
qb_test_qbx_plugin(crash QBX_COLOR=0xff00ff00u [[QBX_NAME="x"]] QBX_CRASH)
qb_test_qbx_plugin(refuses QBX_COLOR=0xff00ff00u [[QBX_NAME="x"]] QBX_ANSWER_FALSE)
# The thumbnail reader's test asks the red plug-in before its own decoders.
add_dependencies(tst_ImageExtract qbx_red)

# The maps' API keys: once with a real Secret Service (a private session bus and keyring),
# once without any, where the keys stay in memory.
add_executable(tstx_MapsKeys ${CMAKE_CURRENT_LIST_DIR}/tstx_MapsKeys.cpp)
target_link_libraries(tstx_MapsKeys PRIVATE qb_shared Qt6::Test)
qb_isolated(isolated tstx_MapsKeys_secret_service)
add_test(NAME tstx_MapsKeys_secret_service
         COMMAND ${isolated} dbus-run-session -- sh -c "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec $<TARGET_FILE:tstx_MapsKeys>")
qb_isolated(isolated tstx_MapsKeys_no_service)
add_test(NAME tstx_MapsKeys_no_service
         COMMAND ${isolated} $<TARGET_FILE:tstx_MapsKeys>)
set_tests_properties(tstx_MapsKeys_secret_service PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QB_EXPECT_SECRET_SERVICE=1")
set_tests_properties(tstx_MapsKeys_no_service PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")

# The desktop's dark preference: the test plays the settings portal on a private session bus.
qb_add_test(${CMAKE_CURRENT_LIST_DIR}/tstx_DesktopDarkPreference.cpp WRAP dbus-run-session --)
