# SPDX-License-Identifier: GPL-3.0-or-later
# The suite's replay of every fuzz target: fuzz/replay_main.cpp runs the target over its seed corpus
# fuzz/corpus/<name>/. Included from tests/CMakeLists.txt, so that the replays are test programs of
# that folder, with its definitions and so its precompiled header.
set(qb_fuzz_dir ${CMAKE_SOURCE_DIR}/fuzz)
# The replay's main is compiled once and shared by every replay program.
add_library(qb_fuzz_replay_main OBJECT ${qb_fuzz_dir}/replay_main.cpp)
target_link_libraries(qb_fuzz_replay_main PRIVATE Qt6::Core)
file(GLOB targets CONFIGURE_DEPENDS ${qb_fuzz_dir}/fuzz_*.cpp)
foreach(f ${targets})
  get_filename_component(name ${f} NAME_WE)
  string(REPLACE "fuzz_" "" short ${name})
  add_executable(${name}_replay ${f} $<TARGET_OBJECTS:qb_fuzz_replay_main>)
  target_link_libraries(${name}_replay PRIVATE qb_shared Qt6::Test)
  qb_test_flags(${name}_replay)
  qb_use_test_pch(${name}_replay)
  qb_isolated(isolated ${name}_corpus)
  add_test(NAME ${name}_corpus COMMAND ${isolated} $<TARGET_FILE:${name}_replay> ${qb_fuzz_dir}/corpus/${short})
  set_tests_properties(${name}_corpus PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endforeach()
