# SPDX-License-Identifier: GPL-3.0-or-later
# Build helpers shared by every subsystem folder.

# qb_add_library(<name> [DEPS <targets...>] [EXCLUDE <files...>])
# One static library per subsystem folder, from every .cpp below it except main.cpp, the
# sources of loadable modules (modules/<name>/, see qb_add_module) and the EXCLUDE files (given
# relative to the folder: those that a smaller library of the folder builds, see qb_add_core_library).
# A folder's CMakeLists.txt may add packages afterwards with target_link_libraries(qb_<name> ...).
function(qb_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "/modules/")
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  add_library(qb_${name} STATIC ${sources} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(qb_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  # A unity build compiles a library's sources a batch at a time, one compiler process each:
  # much of a process's cost is its start (page faults, the headers), not the code.
  if(QB_UNITY_BUILD)
    set_target_properties(qb_${name} PROPERTIES UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE ${QB_UNITY_BUILD_BATCH_SIZE})
    # Every source is then an included file, and GCC warns of a type that holds one of the file's
    # anonymous namespace as it would in a header: in a source that is intended.
    target_compile_options(qb_${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # Ninja's automoc step does not notice files added to the glob (its inputs are only the files
  # it parsed before): when the list of sources changes, drop its timestamp so that it runs.
  list(JOIN sources "\n" listing)
  set(listing_file ${CMAKE_CURRENT_BINARY_DIR}/qb_${name}_sources.txt)
  set(previous "")
  if(EXISTS ${listing_file})
    file(READ ${listing_file} previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(WRITE ${listing_file} "${listing}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/qb_${name}_autogen/timestamp)
  endif()
  target_link_libraries(qb_${name} PUBLIC ${ARG_DEPS}
      Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Concurrent Qt6::Svg Qt6::Xml)
  # One precompiled header serves every library: the first one (platform) makes it.
  if(NOT QB_FUZZ)
    if(NOT name STREQUAL "platform")
      target_precompile_headers(qb_${name} REUSE_FROM qb_platform)
    else()
      target_precompile_headers(qb_${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/QbPrecompiled.h)
    endif()
  endif()
endfunction()

# qb_add_core_library(<name> SOURCES <files...> [DEPS <targets...>])
# A static library of a few files of the calling folder that need nothing of Qt but QtCore (and
# QtConcurrent): programs without a window, such as the benchmarks of an engine, link it alone
# and so never load the libraries of the desktop. The folder's own library leaves these files
# out (EXCLUDE) and links this one instead.
function(qb_add_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(qb_${name} STATIC ${ARG_SOURCES})
  target_include_directories(qb_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(qb_${name} PUBLIC ${ARG_DEPS} Qt6::Core Qt6::Concurrent)
endfunction()

# qb_add_module(<name> LIBS <targets...>)
# An optional engine built as a module, libqb_<name>.so beside the program, from the sources in
# modules/<name>/ of the calling subsystem folder. The program loads it when the engine is first
# needed (platform/EngineModule.h): its libraries are linked to the module, never to the program.
# The module calls back into the program: the program exports what its modules take from it
# (qb_export_module_imports), the test programs and benchmarks every symbol.
function(qb_add_module name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/modules/${name}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/modules/${name}/*.h)
  add_library(qb_${name} MODULE ${sources})
  target_include_directories(qb_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # The C library comes last, after the libraries the module names: a module that calls nothing of
  # it directly (its weak references do not count) would otherwise be linked without it, which
  # the packaging checks of distributions refuse.
  target_link_libraries(qb_${name} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets ${ARG_LIBS} -Wl,--no-as-needed)
  # Only the entry point is exported: the module's own symbols never stand in for the program's.
  set_target_properties(qb_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT TARGET qb_modules)
    add_custom_target(qb_modules)
  endif()
  add_dependencies(qb_modules qb_${name})
  set_property(GLOBAL APPEND PROPERTY QB_MODULE_TARGETS qb_${name})
  install(TARGETS qb_${name} LIBRARY DESTINATION lib/quillbarrow)
endfunction()

# Resource folders copied beside the executable at build time.
function(qb_copy_resources)
  add_custom_target(qb_resources ALL
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/resources -DDST=${CMAKE_BINARY_DIR}/bin
            -P ${CMAKE_SOURCE_DIR}/cmake/CopyResources.cmake
    COMMENT "Copying resources beside the executable")
endfunction()

# The test programs share one precompiled header, made by this small target with their flags.
function(qb_test_pch_target)
  if(TARGET qb_test_pch OR QB_FUZZ)
    return()
  endif()
  add_library(qb_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  qb_test_flags(qb_test_pch)
  target_link_libraries(qb_test_pch PRIVATE qb_shared Qt6::Test)
  target_precompile_headers(qb_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/QbPrecompiledTest.h)
endfunction()

function(qb_test_flags target)
  target_compile_definitions(${target} PRIVATE
      QB_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      QB_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
endfunction()

# Gives a test program the shared precompiled header (when its flags are the shared ones).
function(qb_use_test_pch target)
  if(NOT QB_FUZZ)
    qb_test_pch_target()
    target_precompile_headers(${target} REUSE_FROM qb_test_pch)
  endif()
endfunction()

# Test programs include their own moc output ("tst_Foo.moc"). AUTOMOC's moc reads every header the
# source names through the include paths, which costs about 3 s a program; moc given the source
# alone writes the same code in a tenth of that. What it cannot see is a metatype declared in a
# header, which it would register for the arguments of a signal or slot of the test itself: a
# program that needs that is listed in QB_HEADER_AWARE_MOC and keeps AUTOMOC.
# Every other program of the calling folder gets this moc step, and AUTOMOC (with its empty
# collection unit) is switched off for it.
function(qb_moc_test_sources)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(automoc ${t} AUTOMOC)
    if(NOT type MATCHES "EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|STATIC_LIBRARY" OR NOT automoc OR t IN_LIST QB_HEADER_AWARE_MOC)
      continue()
    endif()
    qb_moc_own_sources(${t})
  endforeach()
endfunction()

function(qb_moc_own_sources target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(mocs "")
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(cpp|c)$" OR source MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    get_filename_component(base ${source} NAME_WE)
    file(STRINGS ${source} includes_moc REGEX "^#include \"${base}\\.moc\"")
    file(STRINGS ${source} declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(declares AND NOT includes_moc)
      return()   # its moc output is compiled on its own: AUTOMOC does that
    endif()
    if(includes_moc)
      add_custom_command(OUTPUT ${out_dir}/${base}.moc
          COMMAND Qt6::moc ${source} -o ${out_dir}/${base}.moc
          DEPENDS ${source}
          COMMENT "moc ${base}.cpp" VERBATIM)
      list(APPEND mocs ${out_dir}/${base}.moc)
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  if(mocs)
    target_sources(${target} PRIVATE ${mocs})
    target_include_directories(${target} PRIVATE ${out_dir})
  endif()
endfunction()

# qb_isolated(<out var> <test name>)
# The start of a test's command that gives it a home, settings, data, cache and runtime folder of
# its own, emptied for each run (tests/isolated.sh), so that a copy of the program the user runs,
# or another test, cannot change its result.
function(qb_isolated out name)
  set(${out} ${CMAKE_SOURCE_DIR}/tests/isolated.sh ${CMAKE_BINARY_DIR}/testenv/${name} PARENT_SCOPE)
endfunction()

# qb_add_x11_test(<name> SCREEN <Xvfb screen> [PCH] [PROGRAM] [DEPENDS <targets...>] [WRAP <command...>])
# A test of windows on a real X server: <name>.cpp of the calling folder, run under xvfb-run
# (QB_XVFB_RUN) with the given screen, on the X11 platform. PROGRAM: it starts the built program
# (QB_PROGRAM names it); WRAP: the command the test runs under (a mount namespace of its own).
function(qb_add_x11_test name)
  cmake_parse_arguments(ARG "PCH;PROGRAM" "SCREEN" "DEPENDS;WRAP" ${ARGN})
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE qb_shared Qt6::Test)
  qb_test_flags(${name})
  if(ARG_PCH)
    qb_use_test_pch(${name})
  endif()
  add_dependencies(${name} qb_resources qb_modules ${ARG_DEPENDS})
  if(ARG_PROGRAM)
    add_dependencies(${name} quillbarrow)
    target_compile_definitions(${name} PRIVATE QB_PROGRAM="$<TARGET_FILE:quillbarrow>")
  endif()
  qb_isolated(isolated ${name})
  add_test(NAME ${name} COMMAND ${isolated} ${ARG_WRAP} ${QB_XVFB_RUN} -a -s "${ARG_SCREEN}" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_LOGGING_RULES=*.debug=false")
endfunction()

# qb_add_test(<source> [LIBS <targets...>] [ENV <VAR=value...>] [WRAP <command...>])
function(qb_add_test source)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV;WRAP" ${ARGN})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE qb_shared Qt6::Test ${ARG_LIBS})
  qb_test_flags(${name})
  qb_use_test_pch(${name})
  add_dependencies(${name} qb_resources qb_modules)
  qb_isolated(isolated ${name})
  add_test(NAME ${name} COMMAND ${isolated} ${ARG_WRAP} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=*.debug=false;${ARG_ENV}")
endfunction()

# Links `target` (the program) with a dynamic list of the symbols its modules import, in place of
# exporting all of its symbols: the modules of every folder declared so far are read once they
# are built.
function(qb_export_module_imports target)
  get_property(modules GLOBAL PROPERTY QB_MODULE_TARGETS)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.dynamic-list)
  set(files)
  foreach(module ${modules})
    list(APPEND files $<TARGET_FILE:${module}>)
  endforeach()
  add_custom_command(OUTPUT ${list_file}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${list_file} "-DMODULES=${files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/ModuleImports.cmake
    DEPENDS ${modules} ${CMAKE_SOURCE_DIR}/cmake/ModuleImports.cmake
    COMMENT "Listing what the modules take from ${target}"
    VERBATIM)
  add_custom_target(${target}_dynamic_list DEPENDS ${list_file})
  add_dependencies(${target} ${target}_dynamic_list)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS OFF LINK_DEPENDS ${list_file})
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${list_file}")
endfunction()

# Links `target` with its relative relocations packed (DT_RELR, glibc 2.36 and later): the loader
# reads a few kilobytes at each start instead of a table of a 24-byte entry per pointer in the
# program's data (about 16,000 of them). GNU gold cannot pack them: such a target is linked by
# GNU ld, whatever QB_LINKER says.
function(qb_pack_relative_relocations target)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=bfd;LINKER:-z,pack-relative-relocs" QB_LINKER_PACKS_RELATIVE)
  if(QB_LINKER_PACKS_RELATIVE)
    target_link_options(${target} PRIVATE -fuse-ld=bfd "LINKER:-z,pack-relative-relocs")
  endif()
endfunction()
