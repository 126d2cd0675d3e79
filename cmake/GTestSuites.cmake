# Runs when ctest reads the test list: one ctest test per GoogleTest suite of a
# program, which runs the suite's cases in one process. A process per case cost
# more than many of the cases themselves (a sanitizer program's start, a Qt
# application, a suite's own set-up such as an ssh server); the cases of a suite
# are written to share a process, as they do when the program runs by hand.
#
# Set by the including file: cmake_command (ctest knows no CMAKE_COMMAND),
# program, prefix (the program's name, which starts
# each test's name), per_case_timeout (seconds; a suite gets one per case),
# labels, environment.
# A program that is missing or cannot list its tests stands as one test that
# fails, so that its cases are never quietly left out.
if(NOT EXISTS "${program}")
  add_test("${prefix}_NOT_BUILT" "${cmake_command}" -E false)
  return()
endif()
execute_process(COMMAND "${program}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  add_test("${prefix}_LIST_FAILED" "${cmake_command}" -E false)
  return()
endif()
# Every program's list is read in one scope: start this one empty. A case's
# parameter text may hold ";" or brackets, which would change how the lines
# split; only the names matter here.
string(REGEX REPLACE "[][;\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." starts a suite, "  Case" (maybe followed by "  # GetParam() = ...")
  # is one of its cases.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(cases_${suite} 0)
    list(APPEND suites "${suite}")
  elseif(line MATCHES "^  [^ ]" AND suite)
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()
foreach(suite IN LISTS suites)
  set(name "${prefix}:${suite}")
  math(EXPR timeout "${per_case_timeout} * ${cases_${suite}}")
  if(timeout GREATER 1800)
    set(timeout 1800)
  endif()
  add_test("${name}" "${program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES TIMEOUT ${timeout} LABELS "${labels}"
    ENVIRONMENT "${environment}")
endforeach()
