# Helpers shared by every module's CMakeLists.txt.
#
# kv_library(NAME <target> [SHARED] DIR <folder> [EXCLUDE <regex>...] [DEPS <targets>...])
#   Builds every .cpp below DIR, except those in tests/, bench/ and fuzz/ folders
#   below DIR and those matching an EXCLUDE regex; both are matched against the
#   path below DIR with a leading '/' ("/main/x.cpp"). The repository root is the include root,
#   so headers are included as "module/Sub/Name.h".
#
# kv_tests(MODULE <label> [TESTDIR <name>] [QT] [PER_SUITE] [NO_LEAK_CHECK]
#          [PROCESSORS <n>] [TIMEOUT <s>] [HEAVY_SUITES <suites>...] [SERIAL_SUITES <suites>...]
#          [DIRS <folders>...] [DEPS <targets>...])
#   One GoogleTest program <label>_tests from every tests/*.cpp below the DIRS
#   (TESTDIR names another folder than tests/: LM keeps its process tests in
#   runtests/ beside its in-process tests/);
#   its tests are named "<label>.<Suite>.<Test>" and labelled <label>, so
#   `ctest -R <label>` or `ctest -L <label>` runs one module.
#   QT: a Qt Widgets test program; it reuses the tree's one precompiled
#   header of Qt, GoogleTest and the common std headers (kv_pch).
#   PER_SUITE: one ctest test per GoogleTest suite ("<label>.<Suite>", run
#   with --gtest_filter=<Suite>.*) instead of one per case, so that a
#   program that is costly to start starts once per suite.
#   PROCESSORS and TIMEOUT (default 1 and 300) go to every test of the
#   program; the suites named in HEAVY_SUITES (PER_SUITE only) take 2
#   processors, those in SERIAL_SUITES (PER_SUITE only) run alone: suites
#   whose links have a peer in the test process answering within a fixed
#   acknowledgement time, which a loaded machine can miss.
#
# kv_pch() / kv_qt_library_pch(<targets>...)
#   With KV_PCH (default ON): the tree's precompiled headers, one for the Qt
#   test programs (kv_testpch) and one for the Qt libraries (kv_qtlibpch;
#   only for libraries most of whose units include Qt Widgets: loading the
#   header costs a unit that does not parse Qt about a second),
#   each built once by an owner target and reused by every program or
#   library (target_precompile_headers REUSE_FROM). The owners carry no
#   definitions of their own: the per-program path definitions
#   (KV_HELPER_PATH ...) appear only on the units that use them, never in a
#   precompiled header, so one header serves every program of the tree.
#
# kv_bench(MODULE <label> DIR <folder> [DEPS <targets>...])
#   With KV_BENCH: one Google Benchmark program <label>_bench from every
#   bench/*.cpp below DIR.
#
# kv_fuzz(MODULE <label> DIR <folder> [DEPS <targets>...])
#   With KV_FUZZ (clang): one libFuzzer program <label>_fuzz_<name> for every
#   fuzz/<name>.cpp below DIR. Without it, in a test build: the same source
#   with a main that replays the seeds listed in fuzz/<name>.seeds, run by
#   CTest as "<label>.Fuzz.<name>".

# KV_UNITY (default ON): every library and program of the tree compiles in
#   batches of its units (CMake's unity build): KV_UNITY_BATCH units a batch
#   for the libraries and programs, KV_UNITY_TEST_BATCH for the test
#   programs. A batch parses the headers its units share once, which is most
#   of a cold build's time. The units of one target therefore share a
#   translation unit with their neighbours: file-local names (anonymous
#   namespaces, statics, using-declarations, macros) are distinct within a
#   target, and the few units that cannot share one are marked
#   SKIP_UNITY_BUILD_INCLUSION with the reason beside them.
# KV_TEST_DEBUG_OPT (default -O0): the optimisation of the test programs' own
#   units (and of their precompiled header) in a Debug tree; the libraries
#   under test keep the tree's flags. Empty keeps the tree's flags for all.
option(KV_UNITY "Compile every library and program in batches of units (unity build)" ON)
set(KV_UNITY_BATCH 8 CACHE STRING "Units a batch for the libraries and programs (KV_UNITY)")
set(KV_UNITY_TEST_BATCH 8 CACHE STRING "Units a batch for the test programs (KV_UNITY)")
set(KV_TEST_DEBUG_OPT "-O0" CACHE STRING "Optimisation of the test programs' own units in a Debug tree")
# Every target of the tree, also those made without the helpers below.
set(CMAKE_UNITY_BUILD ${KV_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${KV_UNITY_BATCH})
if(KV_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC warns of a class whose base or member sits in an anonymous namespace
  # of an included file, as a header's would be; in a batch every unit is an
  # included file.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# The test programs' own units: their batch size and optimisation.
function(kv_test_unit_options target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${KV_UNITY_TEST_BATCH})
  if(KV_TEST_DEBUG_OPT)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:${KV_TEST_DEBUG_OPT}>)
  endif()
endfunction()

function(kv_library)
  cmake_parse_arguments(KV "SHARED" "NAME;DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${KV_DIR}/*.cpp ${KV_DIR}/*.c)
  # The filters see each path below DIR with a leading '/' ("/tests/x.cpp"),
  # so the folders above DIR (a checkout under ".../main/") never match.
  set(srcs)
  foreach(src IN LISTS found)
    file(RELATIVE_PATH rel ${KV_DIR} ${src})
    set(rel "/${rel}")
    if(rel MATCHES "/(tests|runtests|bench|fuzz)/")
      continue()
    endif()
    set(skip FALSE)
    foreach(ex IN LISTS KV_EXCLUDE)
      if(rel MATCHES "${ex}")
        set(skip TRUE)
      endif()
    endforeach()
    if(NOT skip)
      list(APPEND srcs ${src})
    endif()
  endforeach()
  if(NOT srcs)
    # A module whose units are not written yet: an interface target, so
    # dependants link already.
    add_library(${KV_NAME} INTERFACE)
    target_include_directories(${KV_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${KV_NAME} INTERFACE ${KV_DEPS})
    return()
  endif()
  if(KV_SHARED)
    add_library(${KV_NAME} SHARED ${srcs})
  else()
    add_library(${KV_NAME} STATIC ${srcs})
  endif()
  target_include_directories(${KV_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${KV_NAME} PUBLIC ${KV_DEPS} Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

option(KV_PCH "Precompiled Qt and GoogleTest headers for the Qt test programs and libraries" ON)

# The headers every Qt unit of the tree parses: Qt's three modules and the
# std headers most units include.
set(KV_PCH_QT_HEADERS <QtCore> <QtGui> <QtWidgets>)
set(KV_PCH_STD_HEADERS <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstring> <functional>
    <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread> <utility> <vector>)

# Called once from the top folder, so that the owners and their headers
# sit at the top of the build tree.
function(kv_pch)
  if(NOT KV_PCH OR TARGET kv_qtlibpch)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  # The owners' one empty unit needs no batch.
  add_library(kv_qtlibpch OBJECT ${PROJECT_SOURCE_DIR}/cmake/KvPch.cpp)
  set_target_properties(kv_qtlibpch PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(kv_qtlibpch PRIVATE Qt6::Widgets)
  target_precompile_headers(kv_qtlibpch PRIVATE ${KV_PCH_QT_HEADERS} ${KV_PCH_STD_HEADERS})
  if(KV_TESTS)
    add_library(kv_testpch OBJECT ${PROJECT_SOURCE_DIR}/cmake/KvPch.cpp)
    target_link_libraries(kv_testpch PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
    target_precompile_headers(kv_testpch PRIVATE ${KV_PCH_QT_HEADERS} <gmock/gmock.h> <gtest/gtest.h>
                              ${KV_PCH_STD_HEADERS})
    # Built as the test programs' units are (a header built with another
    # optimisation level is refused: __OPTIMIZE__ differs).
    set_target_properties(kv_testpch PROPERTIES UNITY_BUILD OFF)
    kv_test_unit_options(kv_testpch)
  endif()
endfunction()

function(kv_qt_library_pch)
  if(NOT KV_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    # A module without units yet (an interface target) compiles nothing.
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_precompile_headers(${target} REUSE_FROM kv_qtlibpch)
    endif()
  endforeach()
endfunction()

function(kv_tests)
  if(NOT KV_TESTS)
    return()
  endif()
  # NO_LEAK_CHECK: the program's tests run without LeakSanitizer (its exit
  # scan crashes now and then with GCC 12 once linkcore's threads are loaded).
  cmake_parse_arguments(KV "NO_LEAK_CHECK;QT;PER_SUITE" "MODULE;TESTDIR;PROCESSORS;TIMEOUT"
                        "DIRS;DEPS;HEAVY_SUITES;SERIAL_SUITES" ${ARGN})
  if(NOT KV_TESTDIR)
    set(KV_TESTDIR tests)
  endif()
  if(NOT KV_PROCESSORS)
    set(KV_PROCESSORS 1)
  endif()
  if(NOT KV_TIMEOUT)
    set(KV_TIMEOUT 300)
  endif()
  set(srcs)
  foreach(d IN LISTS KV_DIRS)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(FILTER s INCLUDE REGEX "/${KV_TESTDIR}/[^/]+\\.cpp$")
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${KV_MODULE}_tests ${srcs})
  target_link_libraries(${KV_MODULE}_tests PRIVATE ${KV_DEPS} kvtestkit GTest::gtest_main GTest::gmock)
  target_compile_definitions(${KV_MODULE}_tests PRIVATE
    KV_HELPER_PATH="$<TARGET_FILE:kvhelper>"
    KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KV_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  add_dependencies(${KV_MODULE}_tests kvhelper)
  kv_test_unit_options(${KV_MODULE}_tests)
  if(KV_QT AND KV_PCH)
    target_precompile_headers(${KV_MODULE}_tests REUSE_FROM kv_testpch)
  endif()
  set(env)
  if(KV_NO_LEAK_CHECK)
    set(env ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  endif()
  if(KV_PER_SUITE)
    kv_gtest_suites(${KV_MODULE}_tests "${KV_MODULE}." "${KV_HEAVY_SUITES}" "${KV_SERIAL_SUITES}"
                    LABELS ${KV_MODULE} TIMEOUT ${KV_TIMEOUT} PROCESSORS ${KV_PROCESSORS} ${env})
    return()
  endif()
  gtest_discover_tests(${KV_MODULE}_tests
    TEST_PREFIX "${KV_MODULE}."
    PROPERTIES LABELS ${KV_MODULE} TIMEOUT ${KV_TIMEOUT} PROCESSORS ${KV_PROCESSORS} ${env}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# One ctest test per GoogleTest suite of the program, found when ctest runs
# (as gtest_discover_tests' PRE_TEST mode finds cases): the program's
# --gtest_list_tests, read again whenever the program is newer than the
# list. Properties after the heavy suites are name/value pairs for every
# test; the heavy suites take PROCESSORS 2, the serial ones RUN_SERIAL.
function(kv_gtest_suites target prefix heavy serial)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  set(props)
  foreach(p IN LISTS ARGN)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  string(CONCAT content
    "set(kv_exe [==[$<TARGET_FILE:${target}>]==])\n"
    "set(kv_list [==[${base}_suites.txt]==])\n"
    "set(kv_heavy [==[${heavy}]==])\n"
    "set(kv_serial [==[${serial}]==])\n"
    "set(kv_prefix [==[${prefix}]==])\n"
    "if(EXISTS \"\${kv_exe}\")\n"
    "  if(NOT EXISTS \"\${kv_list}\" OR NOT \"\${kv_list}\" IS_NEWER_THAN \"\${kv_exe}\")\n"
    "    include([==[${PROJECT_SOURCE_DIR}/cmake/KvGTestSuites.cmake]==])\n"
    "    kv_list_suites(\"\${kv_exe}\" \"\${kv_list}\" [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "  endif()\n"
    "  file(STRINGS \"\${kv_list}\" kv_suites)\n"
    "  foreach(kv_suite IN LISTS kv_suites)\n"
    "    add_test(\"\${kv_prefix}\${kv_suite}\" \"\${kv_exe}\" \"--gtest_filter=\${kv_suite}.*\")\n"
    "    set_tests_properties(\"\${kv_prefix}\${kv_suite}\" PROPERTIES${props}\n"
    "      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    list(FIND kv_heavy \"\${kv_suite}\" kv_at)\n"
    "    if(NOT kv_at EQUAL -1)\n"
    "      set_tests_properties(\"\${kv_prefix}\${kv_suite}\" PROPERTIES PROCESSORS 2)\n"
    "    endif()\n"
    "    list(FIND kv_serial \"\${kv_suite}\" kv_at)\n"
    "    if(NOT kv_at EQUAL -1)\n"
    "      set_tests_properties(\"\${kv_prefix}\${kv_suite}\" PROPERTIES RUN_SERIAL TRUE)\n"
    "    endif()\n"
    "  endforeach()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_suites_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_suites_include.cmake")
endfunction()

function(kv_bench)
  if(NOT KV_BENCH)
    return()
  endif()
  cmake_parse_arguments(KV "" "MODULE;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${KV_DIR}/*.cpp)
  list(FILTER srcs INCLUDE REGEX "/bench/[^/]+\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_executable(${KV_MODULE}_bench ${srcs})
  target_link_libraries(${KV_MODULE}_bench PRIVATE ${KV_DEPS} benchmark::benchmark_main)
endfunction()

function(kv_fuzz)
  cmake_parse_arguments(KV "" "MODULE;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${KV_DIR}/*.cpp)
  list(FILTER srcs INCLUDE REGEX "/fuzz/[^/]+\\.cpp$")
  foreach(src IN LISTS srcs)
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(folder ${src} DIRECTORY)
    if(KV_FUZZ)
      add_executable(${KV_MODULE}_fuzz_${name} ${src})
      target_link_libraries(${KV_MODULE}_fuzz_${name} PRIVATE ${KV_DEPS})
      target_link_options(${KV_MODULE}_fuzz_${name} PRIVATE -fsanitize=fuzzer)
    elseif(KV_TESTS)
      # Without libFuzzer the target replays its seeds once, as a test.
      add_executable(${KV_MODULE}_fuzzreplay_${name} ${src} ${PROJECT_SOURCE_DIR}/testkit/FuzzReplay.cpp)
      target_link_libraries(${KV_MODULE}_fuzzreplay_${name} PRIVATE ${KV_DEPS} kvtestkit)
      target_compile_definitions(${KV_MODULE}_fuzzreplay_${name} PRIVATE KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
      # The replay main tests the fuzz entry's optional hook through a weak
      # declaration, which cannot share a unit with the hook's definition.
      set_target_properties(${KV_MODULE}_fuzzreplay_${name} PROPERTIES UNITY_BUILD OFF)
      file(RELATIVE_PATH seeds ${PROJECT_SOURCE_DIR} ${folder}/${name}.seeds)
      add_test(NAME ${KV_MODULE}.Fuzz.${name}
               COMMAND ${KV_MODULE}_fuzzreplay_${name} ${seeds}
               WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
      set_tests_properties(${KV_MODULE}.Fuzz.${name} PROPERTIES LABELS ${KV_MODULE} TIMEOUT 120)
    endif()
  endforeach()
endfunction()
