# Shared build rules: every subsystem directory is one library whose sources are
# all .cpp files below it (its tests/ folder excepted); its tests are one GoogleTest
# program built from the .cpp files of its tests/ folder.

set(TABULON_WARNINGS -Wall -Wextra -Werror)
# GCC 12's optimiser reports -Wrestrict on libstdc++'s own string concatenation
# ("literal" + std::string) in optimised builds, a known false positive.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND TABULON_WARNINGS -Wno-restrict)
endif()

# Precompiled headers: a target compiles the standard headers that most of its
# sources include once, the interface folders (TABULON_QT) add the Qt headers
# most of their screens include, and the test programs add GoogleTest. They
# keep the compile time of the tests and of the unoptimised builds in check.
option(TABULON_PCH "Precompile the common headers of every target" ON)
set(TABULON_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstring> <functional> <map>
    <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <unordered_map> <utility>
    <vector>)
set(TABULON_PCH_QT <QApplication> <QColor> <QEvent> <QHBoxLayout> <QImage> <QLabel> <QLineEdit>
    <QPainter> <QPointer> <QPushButton> <QString> <QStringList> <QVBoxLayout> <QWidget>)

# tabulon_precompile(target [extra headers...])
function(tabulon_precompile target)
  if(NOT TABULON_PCH)
    return()
  endif()
  # A target of one or two translation units would spend on its precompiled
  # header what the header saves: in a unity build these are its batches, and
  # a header precompiled for a single batch only adds its own compile (a
  # screen test program's batch took 20 s of one core on its own, 36 s with
  # its precompiled header, with GCC in the Release build).
  get_target_property(srcs ${target} SOURCES)
  list(LENGTH srcs count)
  if(TABULON_UNITY)
    if(TABULON_UNITY_BATCH GREATER 0)
      math(EXPR count "(${count} + ${TABULON_UNITY_BATCH} - 1) / ${TABULON_UNITY_BATCH}")
    else()
      set(count 1)
    endif()
  endif()
  if(count LESS 3)
    return()
  endif()
  set(headers ${TABULON_PCH_STD} ${ARGN})
  get_target_property(qt ${target} TABULON_QT)
  if(qt)
    list(APPEND headers ${TABULON_PCH_QT})
  endif()
  # C++ sources only (a library may hold C files too).
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# Unity builds: each target compiles its sources in batches, so the headers
# they share (the standard library, Qt, GoogleTest) are parsed once per batch
# instead of once per source. CI turns it on (a fresh build); it stays off by
# default, where a change to one source would rebuild its whole batch.
# File-local helpers, constants and test fixtures therefore carry names of
# their own within their target; TABULON_UNITY_BATCH=0 puts each target in
# one batch, which shows every clash at once. TABULON_UNITY_SKIP lists the
# sources (relative to the repository) compiled on their own: those where
# GCC's optimiser, seeing the batch's inlined code, reports a false
# -Wformat-truncation or the like.
set(TABULON_UNITY_BATCH 8 CACHE STRING "Sources per unity batch (0: one batch per target)")
option(TABULON_UNITY "Compile each target's sources in batches (unity build)" OFF)
# GCC's -Wsubobject-linkage is meant for headers: a source included in a
# batch counts as one, so a test whose fixture sits in an anonymous namespace
# would be reported.
if(TABULON_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TABULON_WARNINGS -Wno-subobject-linkage)
endif()
set(TABULON_UNITY_SKIP
  platform/contacts/DevContactCard.cpp
  platform/native/util_stb_image.cpp
)

# tabulon_unity(target)
function(tabulon_unity target)
  if(NOT TABULON_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TABULON_UNITY_BATCH})
  get_target_property(srcs ${target} SOURCES)
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST TABULON_UNITY_SKIP)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# Each library exposes only its own folder. Its include root is a folder of the
# build tree that holds nothing but a link to the library's source folder at
# its place in the repository ("<build>/include/tabulon_core/core" -> core/),
# so "core/QXCContact.h" resolves for core and the libraries that link it, and
# an include of a library that is not linked (one that goes up the layers)
# does not build.
function(tabulon_include_root name dir out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${rel})
    file(CREATE_LINK ${dir} ${root}/${rel} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# A library shares state between threads when its sources hold locks, atomics,
# threads or per-thread state, or when its tests drive it from several threads.
# Such a library's tests also run under ThreadSanitizer: their targets and test
# prefixes are listed in <build>/tsan-tests.txt for scripts/test.sh --tsan.
set(TABULON_THREAD_WORDS
  "std::(thread|jthread|mutex|shared_mutex|recursive_mutex|atomic|condition_variable|async)|thread_local|pthread_")

function(tabulon_mark_thread_shared name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.h")
  foreach(file ${files})
    file(STRINGS ${file} hits REGEX "${TABULON_THREAD_WORDS}|GlobalQueue")
    if(hits)
      set_target_properties(${name} PROPERTIES TABULON_THREAD_SHARED ON)
      return()
    endif()
  endforeach()
endfunction()

function(tabulon_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  # A testing/ folder is a library of its own that only tests and benchmarks link.
  list(FILTER srcs EXCLUDE REGEX "/testing/")
  # A module/ folder holds a shared module the library opens at run time.
  list(FILTER srcs EXCLUDE REGEX "/module/")
  tabulon_include_root(${name} ${dir} root)
  if(NOT srcs)
    # A subsystem whose first sources have not landed yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${root})
  tabulon_mark_thread_shared(${name} ${dir})
  target_compile_options(${name} PRIVATE ${TABULON_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if("Qt6::Widgets" IN_LIST ARG_DEPS)
    set_target_properties(${name} PROPERTIES TABULON_QT ON)
  endif()
  # Only the unoptimised builds (the sanitizer passes) precompile the
  # libraries' headers: there the parsing is most of a source's compile time,
  # and GCC 12's optimiser reports false -Wstringop-overflow and
  # -Warray-bounds on inlined strings when the headers come precompiled.
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    tabulon_precompile(${name})
  endif()
  tabulon_unity(${name})
endfunction()

# Helpers shared by the test programs of every folder (tests/support/, for
# example the rule for tests that need an independent program), seen by the
# test programs only.
function(tabulon_test_support)
  if(TARGET tabulon_test_support)
    return()
  endif()
  tabulon_include_root(tabulon_test_support ${PROJECT_SOURCE_DIR}/tests/support root)
  add_library(tabulon_test_support INTERFACE)
  target_include_directories(tabulon_test_support INTERFACE ${root})
  # Compiled into each test program: ThreadSanitizer's suppressions for Qt's
  # own threads (a function only that runtime calls), and the program's own
  # temporary and runtime folders, which it must leave empty.
  target_sources(tabulon_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/QtThreadSuppressions.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/OwnTempFolders.cpp)
endfunction()

# Each test case is its own CTest test, run in a process of its own, so that a
# failure names its case. TABULON_TEST_SHARDS=N instead registers N tests per
# program, each running its share of the cases in one process
# (tests/support/run_shard.py): the sanitizer passes use it, where a process
# takes about half a second to start.
set(TABULON_TEST_SHARDS 0 CACHE STRING "Processes per test program (0: one per test case)")

# tabulon_tests(<program> <folder> [PNG_SET <set>] <libraries...>)
# PNG_SET names a screen test program's set of PNGs (the last part of its PNG
# folder, e.g. ui_main): the program then has its PNG passes (below).
function(tabulon_tests name dir)
  if(NOT TABULON_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "PNG_SET" "" ${ARGN})
  set(libraries ${ARG_UNPARSED_ARGUMENTS})
  tabulon_test_support()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_compile_options(${name} PRIVATE ${TABULON_WARNINGS})
  # The test programs' own code is built unoptimised, for build speed (and
  # clear of GCC 12's -Warray-bounds false positives on inlined strings); the
  # libraries they test keep the optimisation of the build type.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O0>)
  target_compile_definitions(${name} PRIVATE
    TABULON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TABULON_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_link_libraries(${name} PRIVATE ${libraries} tabulon_test_support GTest::gtest GTest::gmock
    GTest::gtest_main)
  # Test names carry their library, e.g. "vocabulary/LabelTable.Counts".
  string(REGEX REPLACE "^tabulon_(.*)_tests$" "\\1" prefix ${name})
  if(TABULON_TEST_SHARDS GREATER 0)
    # A few processes per program, each running its share of the cases
    # ("vocabulary/shard-0-of-4"); a failing case is named in the output.
    # The cases are dealt out by their known costs (tests/costs/case-costs.txt),
    # so that the long ones fall to different shards. A fresh build has no
    # test times yet: CTest then starts the shards of the programs whose cases
    # took longest first (COST: a shard's share of the program's known cost;
    # a program the table lacks goes by its number of test sources), so that
    # a long shard does not start last and leave the other cores idle.
    set(table ${PROJECT_SOURCE_DIR}/tests/costs/case-costs.txt)
    file(STRINGS ${table} total REGEX "^[0-9.]+ ${prefix}/\\*$")
    if(total)
      string(REGEX REPLACE "[. ].*" "" total "${total}")
      math(EXPR cost "${total} / ${TABULON_TEST_SHARDS} + 1")
    else()
      list(LENGTH srcs cost)
    endif()
    math(EXPR last "${TABULON_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
      set(test "${prefix}/shard-${index}-of-${TABULON_TEST_SHARDS}")
      add_test(NAME ${test}
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/support/run_shard.py
                $<TARGET_FILE:${name}> ${index} ${TABULON_TEST_SHARDS} ${table} ${prefix})
      set_tests_properties(${test} PROPERTIES TIMEOUT 3600 COST ${cost} ENVIRONMENT TABULON_SECRETS=file)
    endforeach()
  else()
    set(shots)
    if(ARG_PNG_SET AND NOT TABULON_SANITIZE)
      # The PNG passes: the program runs once more per window size and theme
      # (scripts/png-pass.sh) and saves each checked state as
      # build/screens/<size>-<theme>/<set>/<state>.png. The tests' own window
      # size in the light theme is what this run of its cases draws: they save
      # that set themselves, so the passes run the three others.
      set(shots ENVIRONMENT_MODIFICATION TABULON_SHOT_DIR=set:${CMAKE_BINARY_DIR}/screens)
      # A new program's cases start that set afresh (as each pass does its
      # own), so that a state no test saves any more is not left among them,
      # and the list of its cases that draw nothing starts afresh too (the
      # cases run list themselves there: platform/ui/testing/ShotCases.h).
      add_custom_command(TARGET ${name} POST_BUILD
                         COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/screens/default-light/${ARG_PNG_SET}
                                 ${CMAKE_BINARY_DIR}/screens/undrawn/$<TARGET_FILE_NAME:${name}>)
      # The passes leave out the cases that list, so they run after every
      # case of the program has (DEPENDS orders, it requires nothing: a case
      # that fails or is not selected holds nothing back). The cases' names
      # are known only once the build has listed them
      # (gtest_discover_tests' <program>_TESTS, set by the file CTest reads
      # before this one), so the pass is added in a file of CTest's own too.
      set(pass_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_png_pass.cmake)
      file(GENERATE OUTPUT ${pass_file} CONTENT
           "add_test([=[png-pass/${ARG_PNG_SET}]=] [=[${PROJECT_SOURCE_DIR}/scripts/png-pass.sh]=]
         [=[$<TARGET_FILE:${name}>]=] [=[${CMAKE_BINARY_DIR}/screens]=] [=[${ARG_PNG_SET}]=])
set_tests_properties([=[png-pass/${ARG_PNG_SET}]=] PROPERTIES LABELS png-pass PROCESSORS 3 TIMEOUT 900
                     DEPENDS \"\${${name}_TESTS}\")
")
    endif()
    # The tests keep secrets in their homes' files, never in a desktop
    # keyring of the machine (the keyring's own test starts a keyring of its own).
    gtest_discover_tests(${name} TEST_PREFIX "${prefix}/" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 ENVIRONMENT TABULON_SECRETS=file ${shots})
    if(shots)
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${pass_file})
    endif()
  endif()
  list(GET libraries 0 library)
  if(TARGET ${library})
    get_target_property(qt ${library} TABULON_QT)
    if(qt)
      set_target_properties(${name} PROPERTIES TABULON_QT ON)
    endif()
  endif()
  tabulon_precompile(${name} <gtest/gtest.h>)
  tabulon_unity(${name})
  if(TARGET ${library})
    get_target_property(shared ${library} TABULON_THREAD_SHARED)
    if(shared)
      set_property(GLOBAL APPEND PROPERTY TABULON_TSAN_TESTS "${name} ${prefix}")
    endif()
  endif()
endfunction()

# tabulon_use_allocator(target): an executable that allocates through jemalloc
# (TABULON_JEMALLOC) with the settings TABULON_MALLOC_CONF, which jemalloc
# reads from the executable's own `malloc_conf` at its start. Test programs
# keep the C library's heap, which some of them inspect.
function(tabulon_use_allocator target)
  if(NOT TABULON_JEMALLOC)
    return()
  endif()
  if(NOT TABULON_JEMALLOC_LIBRARY)
    find_library(TABULON_JEMALLOC_LIBRARY jemalloc REQUIRED)
  endif()
  # C++, like every other source of the executables, so that their warning
  # options (some of them C++ only) apply to it as well.
  set(conf ${CMAKE_BINARY_DIR}/tabulon_malloc_conf.cpp)
  if(NOT EXISTS ${conf} OR NOT TABULON_MALLOC_CONF STREQUAL "${TABULON_MALLOC_CONF_WRITTEN}")
    file(WRITE ${conf} "// jemalloc reads its settings from this symbol at start-up.\n"
                       "extern \"C\" {\n"
                       "extern const char* malloc_conf;\n"
                       "const char* malloc_conf = \"${TABULON_MALLOC_CONF}\";\n"
                       "}\n")
    set(TABULON_MALLOC_CONF_WRITTEN "${TABULON_MALLOC_CONF}" CACHE INTERNAL "")
  endif()
  target_sources(${target} PRIVATE ${conf})
  # Linked even though nothing names it: its malloc and free replace the C
  # library's for the whole process.
  target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${TABULON_JEMALLOC_LIBRARY}
                        -Wl,--pop-state)
endfunction()
