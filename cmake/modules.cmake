# bm_module(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...])
# A static library from every .cpp below the calling folder.
function(bm_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# bm_tests(DEPS <targets>...): one test executable per .cpp in the calling folder.
function(bm_tests)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(exe "test_${prefix}_${stem}")
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${T_DEPS} bm_test_main GTest::gmock Threads::Threads)
    # Tests read fixtures from the sources; the game's resources (with the built dictionary) are in
    # the build tree, which is also where they run, so an App finds them as the game does.
    target_compile_definitions(${exe} PRIVATE BM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                              BM_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
