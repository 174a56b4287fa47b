# The standard library headers nearly every source includes: precompiled once per library.
set(BM_PCH_STD <algorithm> <cstdint> <functional> <map> <memory> <optional> <string> <string_view> <vector>)

# bm_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# A static library from every .cpp below the calling folder.
function(bm_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  target_precompile_headers(${name} PRIVATE ${BM_PCH_STD})
endfunction()

# bm_tests(DEPS <targets>...): one test executable of every .cpp in the calling folder, named
# test_<folder path with _>; the name is left in BM_TESTS_TARGET for the caller. Built with
# BM_TEST_OPTIONS (-Og and line tables, quick to compile and still debuggable; tests/CMakeLists.txt)
# and the precompiled headers of bm_test_main.
function(bm_tests)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" prefix "${rel}")
  set(exe "test_${prefix}")
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${T_DEPS} bm_test_main Threads::Threads)
  target_compile_options(${exe} PRIVATE ${BM_TEST_OPTIONS})
  target_precompile_headers(${exe} REUSE_FROM bm_test_main)
  # Tests read fixtures from the sources (BM_SOURCE_DIR, set with bm_test_main); the game's
  # resources (with the built dictionary) are in the build tree, which is also where they run,
  # so an App finds them as the game does.
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  set(BM_TESTS_TARGET ${exe} PARENT_SCOPE)
endfunction()
