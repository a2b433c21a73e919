# Run by ctest (kv_gtest_suites' include file): writes the suites of a
# GoogleTest program, one per line, from its --gtest_list_tests. Suite lines
# start in column 0 and end in '.', a comment ("  # TypeParam = ...") may
# follow; case lines are indented.
function(kv_list_suites exe list workdir)
  execute_process(COMMAND "${exe}" --gtest_list_tests
                  WORKING_DIRECTORY "${workdir}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE out
                  ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${exe} failed (${rc}):\n${out}\n${err}")
  endif()
  string(REPLACE ";" "\\;" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      string(APPEND suites "${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  file(WRITE "${list}" "${suites}")
endfunction()
