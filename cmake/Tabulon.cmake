# Shared build rules: every subsystem directory is one library whose sources are
# all .cpp files below it (its tests/ folder excepted); its tests are one GoogleTest
# program built from the .cpp files of its tests/ folder.

set(TABULON_WARNINGS -Wall -Wextra -Werror)
# GCC 12's optimiser reports -Wrestrict on libstdc++'s own string concatenation
# ("literal" + std::string) in optimised builds, a known false positive.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TABULON_WARNINGS -Wno-restrict)
endif()

function(tabulon_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  if(NOT srcs)
    # A subsystem whose first sources have not landed yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TABULON_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(tabulon_tests name dir)
  if(NOT TABULON_TESTS)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${TABULON_WARNINGS})
  target_compile_definitions(${name} PRIVATE
    TABULON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TABULON_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test names carry their library, e.g. "vocabulary/LabelTable.Counts".
  string(REGEX REPLACE "^tabulon_(.*)_tests$" "\\1" prefix ${name})
  gtest_discover_tests(${name} TEST_PREFIX "${prefix}/" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
