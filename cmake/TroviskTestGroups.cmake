# Run by ctest before it runs a suite's tests (see trovisk_add_tests): one
# ctest test for each group of the suite's GoogleTest tests (a fixture, or a
# parameterised or typed instantiation), running that group's tests in one
# process. Starting a suite costs a tenth of a second and more of loading its
# libraries and setting up Qt (several times that under the sanitizers), more
# than most of its tests take; one process a group instead of one a test
# keeps every test and saves those starts.
#
# trovisk_test_groups(<executable> <working folder> <label> <timeout>)
function(trovisk_test_groups exe dir label timeout)
  execute_process(COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${dir}"
    OUTPUT_VARIABLE listed ERROR_VARIABLE listed_errors RESULT_VARIABLE status
    TIMEOUT 120)
  if(NOT status EQUAL 0)
    # The suite cannot even list its tests: one test that runs it and fails.
    add_test("${label}_CANNOT_LIST" "${exe}" --gtest_list_tests)
    set_tests_properties("${label}_CANNOT_LIST" PROPERTIES WORKING_DIRECTORY "${dir}" LABELS "${label}")
    return()
  endif()
  string(REPLACE ";" "\\;" listed "${listed}")
  string(REPLACE "\n" ";" lines "${listed}")
  set(group "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ")
      # A test of the current group; disabled ones do not run and do not count.
      string(STRIP "${line}" name)
      string(REGEX REPLACE " +#.*$" "" name "${name}")
      if(group AND NOT name MATCHES "^DISABLED_")
        math(EXPR count "${count} + 1")
      endif()
    elseif(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      _trovisk_add_group("${group}" ${count})
      set(group "${CMAKE_MATCH_1}")
      set(count 0)
      if(group MATCHES "(^|/)DISABLED_")
        set(group "")
      endif()
    endif()
  endforeach()
  _trovisk_add_group("${group}" ${count})
endfunction()

macro(_trovisk_add_group name count)
  if(NOT "${name}" STREQUAL "" AND ${count} GREATER 0)
    add_test("${name}" "${exe}" "--gtest_filter=${name}.*")
    set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${dir}" LABELS "${label}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout})
  endif()
endmacro()
