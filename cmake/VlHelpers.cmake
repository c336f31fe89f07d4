# vl_add_man_page(<program> <summary>): the program's manual page <program>.1, written in
# this build folder from its own --help and --version (scripts/help-to-man.sh) by the
# target <program>_man, and installed to man1.
function(vl_add_man_page program summary)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
  add_custom_command(OUTPUT ${page}
                     COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/help-to-man.sh $<TARGET_FILE:${program}> "${summary}" ${page}
                     DEPENDS ${program} ${CMAKE_SOURCE_DIR}/scripts/help-to-man.sh VERBATIM)
  add_custom_target(${program}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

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
