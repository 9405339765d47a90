# The README installed beside the program is for a reader who has only what was
# installed or unpacked: README.md's opening and its exit statuses, without the
# sections that work in the repository, then where the licence and the other
# documents are.
#
#   write_installed_readme(<output> <licence file> <notes>)
#
# <notes> is Markdown on what else lies beside the README, lines within 80 columns.
function(write_installed_readme output licence notes)
  file(READ "${PROJECT_SOURCE_DIR}/README.md" readme)
  string(FIND "${readme}" "\n## " opening_end)
  string(SUBSTRING "${readme}" 0 ${opening_end} opening)
  set(heading "\n## Exit status\n")
  string(FIND "${readme}" "${heading}" status_start)
  if(status_start EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"## Exit status\" to install")
  endif()
  string(SUBSTRING "${readme}" ${status_start} -1 status)
  string(LENGTH "${heading}" heading_length)
  string(SUBSTRING "${status}" ${heading_length} -1 rest)
  string(FIND "${rest}" "\n## " status_end)
  if(NOT status_end EQUAL -1)
    math(EXPR status_end "${status_end} + ${heading_length}")
    string(SUBSTRING "${status}" 0 ${status_end} status)
  endif()
  file(WRITE "${output}"
       "${opening}${status}\n## Licence and other documents\n\n"
       "value-report is released under the MIT licence, given in `${licence}` beside\n"
       "this file. ${notes}\n")
endfunction()
