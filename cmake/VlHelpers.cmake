# vl_add_gtests(GLOB_DIR <dir> LIBS <libs...>): one GoogleTest program for each
# *_test.cpp below <dir>, named after its path, registered with ctest.
find_package(GTest REQUIRED)
include(GoogleTest)

function(vl_add_gtests)
  cmake_parse_arguments(A "" "GLOB_DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${A_GLOB_DIR}/*_test.cpp)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${f})
    string(REGEX REPLACE "\\.cpp$" "" name ${rel})
    string(REPLACE "/" "_" name ${name})
    add_executable(${name} ${f})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# vl_add_gtest_folder(DIR <dir> LIBS <libs...>): one GoogleTest program of all *_test.cpp
# directly in <dir> (one source file a unit, as before), named after the folder's path
# (tests/engine/road/effect -> engine_road_effect_tests); each TEST is still its own ctest
# entry run in its own process.
function(vl_add_gtest_folder)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${A_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${A_DIR})
  string(REPLACE "/" "_" name ${rel})
  set(name ${name}_tests)
  add_executable(${name} ${files})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
