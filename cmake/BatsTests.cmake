# Registers every `@test "..."` case of a bats file as a CTest test of its own:
#
#   add_bats_tests(<file> [PREFIX <text>] [ENVIRONMENT <VAR=value>...]
#                  [RESOURCE_LOCK <resource>...] [FIXTURES_REQUIRED <fixture>...]
#                  [LABELS <label>...])
#
# A case that calls bats' `skip` shows as skipped. Where a tool that the cases
# need is missing, the build still configures, as a distribution's may, but its
# tests are one case that fails naming it, so that they never pass unseen.
if(WIN32)
  set(tools bats)
else()
  set(tools bats strace script file)
endif()
set(missing_test_tools)
foreach(tool IN LISTS tools)
  find_program(${tool}_EXECUTABLE ${tool})
  if(NOT ${tool}_EXECUTABLE)
    list(APPEND missing_test_tools ${tool})
  endif()
endforeach()
if(missing_test_tools)
  list(JOIN tools ", " needed)
  list(JOIN missing_test_tools ", " missing)
  set(missing "The tests need ${needed}, and ${missing} cannot be found (Debian: apt-get update && \
apt-get satisfy \"$(release/depends.sh test)\"). Configure with -DBUILD_TESTING=OFF to build without the tests.")
  message(WARNING "${missing}")
  add_test(NAME "the tools the tests need are installed" COMMAND "${CMAKE_COMMAND}" -E echo "${missing}")
  set_tests_properties("the tools the tests need are installed" PROPERTIES FAIL_REGULAR_EXPRESSION "cannot be found")
endif()
set(BATS_EXECUTABLE "${bats_EXECUTABLE}")

# Sets <variable> to the names of the `@test "..."` cases of a bats file, in order.
function(bats_cases file variable)
  cmake_path(ABSOLUTE_PATH file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(STRINGS "${file}" cases REGEX "^@test ")
  if(NOT cases)
    message(FATAL_ERROR "${file} holds no @test case")
  endif()
  set(names)
  foreach(case IN LISTS cases)
    if(NOT case MATCHES "^@test \"([^\"]+)\" {$")
      message(FATAL_ERROR "${file}: cannot read the case name in: ${case}")
    endif()
    list(APPEND names "${CMAKE_MATCH_1}")
  endforeach()
  set(${variable} "${names}" PARENT_SCOPE)
endfunction()

# Sets <variable> to a regular expression, for bats or ctest, that matches the
# given text alone.
function(exact_pattern text variable)
  string(REGEX REPLACE "([][.*+?^$(){}|\\])" "\\\\\\1" pattern "${text}")
  set(${variable} "^${pattern}$" PARENT_SCOPE)
endfunction()

function(add_bats_tests file)
  if(missing_test_tools)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "ENVIRONMENT;RESOURCE_LOCK;FIXTURES_REQUIRED;LABELS")
  cmake_path(ABSOLUTE_PATH file)
  bats_cases("${file}" names)
  foreach(name IN LISTS names)
    exact_pattern("${name}" pattern)
    set(test "${arg_PREFIX}${name}")
    add_test(NAME "${test}" COMMAND "${BATS_EXECUTABLE}" --filter "${pattern}" "${file}")
    # A filter that matched nothing would pass with "1..0"; make that a failure.
    set_tests_properties(
      "${test}"
      PROPERTIES FAIL_REGULAR_EXPRESSION "^1\\.\\.0"
                 SKIP_REGULAR_EXPRESSION "\nok 1 [^\n]* # skip"
                 ENVIRONMENT "${arg_ENVIRONMENT}"
                 RESOURCE_LOCK "${arg_RESOURCE_LOCK}"
                 FIXTURES_REQUIRED "${arg_FIXTURES_REQUIRED}"
                 LABELS "${arg_LABELS}")
  endforeach()
endfunction()
