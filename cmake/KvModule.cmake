# Helpers shared by every module's CMakeLists.txt.
#
# kv_library(NAME <target> [SHARED] DIR <folder> [EXCLUDE <regex>...] [DEPS <targets>...])
#   Builds every .cpp below DIR, except those in tests/, bench/ and fuzz/ folders
#   below DIR and those matching an EXCLUDE regex; both are matched against the
#   path below DIR with a leading '/' ("/main/x.cpp"). The repository root is the include root,
#   so headers are included as "module/Sub/Name.h".
#
# kv_tests(MODULE <label> [TESTDIR <name>] [DIRS <folders>...] [DEPS <targets>...])
#   One GoogleTest program <label>_tests from every tests/*.cpp below the DIRS
#   (TESTDIR names another folder than tests/: LM keeps its process tests in
#   runtests/ beside its in-process tests/);
#   its tests are named "<label>.<Suite>.<Test>" and labelled <label>, so
#   `ctest -R <label>` or `ctest -L <label>` runs one module.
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

function(kv_tests)
  if(NOT KV_TESTS)
    return()
  endif()
  # NO_LEAK_CHECK: the program's tests run without LeakSanitizer (its exit
  # scan crashes now and then with GCC 12 once linkcore's threads are loaded).
  cmake_parse_arguments(KV "NO_LEAK_CHECK" "MODULE;TESTDIR" "DIRS;DEPS" ${ARGN})
  if(NOT KV_TESTDIR)
    set(KV_TESTDIR tests)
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
  set(env)
  if(KV_NO_LEAK_CHECK)
    set(env ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0")
  endif()
  gtest_discover_tests(${KV_MODULE}_tests
    TEST_PREFIX "${KV_MODULE}."
    PROPERTIES LABELS ${KV_MODULE} TIMEOUT 300 ${env}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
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
      file(RELATIVE_PATH seeds ${PROJECT_SOURCE_DIR} ${folder}/${name}.seeds)
      add_test(NAME ${KV_MODULE}.Fuzz.${name}
               COMMAND ${KV_MODULE}_fuzzreplay_${name} ${seeds}
               WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
      set_tests_properties(${KV_MODULE}.Fuzz.${name} PROPERTIES LABELS ${KV_MODULE} TIMEOUT 120)
    endif()
  endforeach()
endfunction()
