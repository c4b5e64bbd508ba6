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
      Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent Qt6::Svg Qt6::Xml)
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
# The module calls back into the program, whose executables export their symbols for that.
function(qb_add_module name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/modules/${name}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/modules/${name}/*.h)
  add_library(qb_${name} MODULE ${sources})
  target_include_directories(qb_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(qb_${name} PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets ${ARG_LIBS})
  # Only the entry point is exported: the module's own symbols never stand in for the program's.
  set_target_properties(qb_${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT TARGET qb_modules)
    add_custom_target(qb_modules)
  endif()
  add_dependencies(qb_modules qb_${name})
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

# Every program of the calling folder whose AUTOMOC collection unit is generated compiles that unit
# without the precompiled header (tests include their moc output themselves, so it is empty).
function(qb_skip_pch_for_empty_mocs)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(automoc ${t} AUTOMOC)
    if(type STREQUAL "EXECUTABLE" AND automoc)
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${t}_autogen/mocs_compilation.cpp
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# qb_isolated(<out var> <test name>)
# The start of a test's command that gives it a home, settings, data, cache and runtime folder of
# its own, emptied for each run (tests/isolated.sh), so that a copy of the program the user runs,
# or another test, cannot change its result.
function(qb_isolated out name)
  set(${out} ${CMAKE_SOURCE_DIR}/tests/isolated.sh ${CMAKE_BINARY_DIR}/testenv/${name} PARENT_SCOPE)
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
