# Runs protoc (cmake -P RunProtoc.cmake -- <protoc> <arguments>...) and passes its messages on,
# except its notes on unused imports: the schema requires some imports that a file does not
# use itself (the custom options, the pin board), and the notes would fill every build log.
# A failing protoc fails the build with all of its output.
set(command)
set(seen_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE ${last})
  if(seen_separator)
    list(APPEND command "${CMAKE_ARGV${index}}")
  elseif("${CMAKE_ARGV${index}}" STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "protoc failed (${result}):\n${output}${errors}")
endif()
string(REGEX REPLACE "[^\n]*warning: Import [^\n]* is unused\\.?\n?" "" errors "${errors}")
if(NOT errors STREQUAL "" OR NOT output STREQUAL "")
  message("${output}${errors}")
endif()
