find_package(GTest REQUIRED)
include(GoogleTest)

# vl_add_gtest_folder(DIR <dir> LIBS <libs...>): one GoogleTest program of all *_test.cpp
# directly in <dir> (one source file a unit), named after the folder's path below tests/
# (tests/engine/road/effect -> engine_road_effect_tests, tests/app -> app_tests); each TEST
# is still its own ctest entry run in its own process.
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
