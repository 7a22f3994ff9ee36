# Shared build helpers: warnings, sanitizers, libraries, tests, fuzzers and schemas.

set(ZELK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${ZELK_GENERATED_DIR})

add_library(zelk_options INTERFACE)
target_compile_options(zelk_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_include_directories(zelk_options INTERFACE ${PROJECT_SOURCE_DIR} ${ZELK_GENERATED_DIR})
target_link_libraries(zelk_options INTERFACE Threads::Threads)
if(ZELK_SANITIZE)
  target_compile_options(zelk_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(zelk_options INTERFACE -fsanitize=address,undefined)
endif()
if(ZELK_TSAN)
  target_compile_options(zelk_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(zelk_options INTERFACE -fsanitize=thread)
endif()

# zelk_add_subdirectories(<folders>...)
# Adds the folders of the calling folder in the order given, each only once it holds a
# CMakeLists.txt, so that a subsystem not yet written leaves the rest building.
function(zelk_add_subdirectories)
  foreach(folder IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# zelk_add_library(<name> [DEPS <targets>...])
# Every .cpp of the calling folder (not recursive) forms the library.
function(zelk_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC zelk_options ${ARG_DEPS})
endfunction()

# zelk_add_tests(<prefix> LIBS <targets>...)
# One test program per *Test.cpp of the calling folder, so that one broken test file
# never stops the others from building.
function(zelk_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;SUPPORT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${prefix}_${test_name})
    add_executable(${target} ${test_source} ${ARG_SUPPORT})
    target_link_libraries(${target} PRIVATE zelk_options ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # A suite named "...ChildProcess" is the second half of a two-process test, run only by
    # its first half: it is left out of the list of tests.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_FILTER "-*ChildProcess.*"
                         PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# zelk_add_fuzzer(<name> SOURCES <files> LIBS <targets>)
# Built only with ZELK_FUZZERS (clang's libFuzzer); registered for fuzz.sh by name.
function(zelk_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ZELK_FUZZERS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE zelk_options ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZELK_FUZZ_TARGETS ${name})
endfunction()

# Every folder that holds schema files adds itself here, so that files can import one
# another by bare file name, whichever folder they live in.
set_property(GLOBAL APPEND PROPERTY ZELK_PROTO_DIRS "")

# zelk_add_protos(<name> PROTOS <files> [DEPS <schema targets>] [LIBS <other targets>]
#                  [NO_CLIENT_CALLS <Service>.<rpc>...])
# Generates protobuf's C++ classes and, through our plug-in (tools/protoc-gen-zelk), the
# message wrappers and service classes ("<File>.zelk.h/.cpp") into the shared generated
# folder, and builds them as a static library. NO_CLIENT_CALLS names rpcs whose service
# class gets no client call (their dispatch stays). Consumers link schema libraries through
# zelk_link_schemas so that every registration is linked whole, even when no code names the
# file's messages.
function(zelk_add_protos name)
  cmake_parse_arguments(ARG "" "" "PROTOS;DEPS;LIBS;NO_CLIENT_CALLS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZELK_PROTO_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(proto_dirs GLOBAL PROPERTY ZELK_PROTO_DIRS)
  set(include_args)
  foreach(dir IN LISTS proto_dirs)
    if(dir)
      list(APPEND include_args -I${dir})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES include_args)
  set(proto_stems)
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(base ${proto} NAME_WE)
    list(APPEND proto_stems ${base})
  endforeach()
  # Schema files are named after the one definition they hold, so every entry must name a
  # service of this call's files; a typo would otherwise pass silently.
  set(skip_args)
  foreach(entry IN LISTS ARG_NO_CLIENT_CALLS)
    string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)\\.[A-Za-z_][A-Za-z0-9_]*$" matched "${entry}")
    if(NOT matched OR NOT CMAKE_MATCH_1 IN_LIST proto_stems)
      message(FATAL_ERROR "zelk_add_protos(${name}): NO_CLIENT_CALLS entry '${entry}' names no service of its files")
    endif()
    list(APPEND skip_args skip_client_call=${entry})
  endforeach()
  set(outputs)
  set(plugin_args)
  set(plugin_deps)
  if(TARGET protoc-gen-zelk)
    set(plugin_args --plugin=protoc-gen-zelk=$<TARGET_FILE:protoc-gen-zelk> --zelk_out=${ZELK_GENERATED_DIR})
    if(skip_args)
      list(JOIN skip_args "," skip_joined)
      list(APPEND plugin_args --zelk_opt=${skip_joined})
    endif()
    set(plugin_deps protoc-gen-zelk)
  endif()
  foreach(proto IN LISTS ARG_PROTOS)
    get_filename_component(base ${proto} NAME_WE)
    set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${proto})
    set(out ${ZELK_GENERATED_DIR}/${base}.pb.cc ${ZELK_GENERATED_DIR}/${base}.pb.h)
    if(TARGET protoc-gen-zelk)
      list(APPEND out ${ZELK_GENERATED_DIR}/${base}.zelk.cpp ${ZELK_GENERATED_DIR}/${base}.zelk.h)
    endif()
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/RunProtoc.cmake --
              $<TARGET_FILE:protobuf::protoc> ${include_args} -I${Protobuf_INCLUDE_DIRS}
              --cpp_out=${ZELK_GENERATED_DIR} ${plugin_args} ${abs}
      DEPENDS ${abs} protobuf::protoc ${plugin_deps} ${PROJECT_SOURCE_DIR}/cmake/RunProtoc.cmake
      COMMENT "Generating code for ${proto}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  # The generated files are compiled in a few combined units instead of one each: parsing
  # protobuf's headers costs more than compiling the code of one schema file, and the
  # sanitized build of hundreds of small units dominated the build time.
  set_source_files_properties(${outputs} PROPERTIES HEADER_FILE_ONLY ON)
  zelk_combine_generated(${name} "${proto_stems}" combined_pb combined_zelk)
  add_library(${name} STATIC ${outputs} ${combined_pb} ${combined_zelk})
  target_link_libraries(${name} PUBLIC zelk_options protobuf::libprotobuf ${ARG_LIBS})
  if(TARGET protoc-gen-zelk)
    # The wrappers are reference-counted objects of the foundation library, and the service
    # classes are RPC services: a library whose files declare a service links the framework.
    target_link_libraries(${name} PUBLIC QXThreads)
    foreach(proto IN LISTS ARG_PROTOS)
      file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${proto} service_lines REGEX "^[ \t]*service[ \t]")
      if(service_lines)
        target_link_libraries(${name} PUBLIC Rpc)
        break()
      endif()
    endforeach()
  endif()
  # protobuf's generated code is not ours to warn about; our plug-in's output is, and it
  # builds with the project's warnings.
  set_source_files_properties(${combined_pb} PROPERTIES COMPILE_OPTIONS -w)
  foreach(dep IN LISTS ARG_DEPS)
    zelk_link_schemas(${name} ${dep})
  endforeach()
endfunction()

# Files of one schema library compiled together in one unit. Small enough that the units
# of the bigger libraries still build in parallel.
set(ZELK_GENERATED_PER_UNIT 8)

# zelk_combine_generated(<library> <stems> <out pb units> <out plug-in units>)
# Writes the units that include the generated files of the stems, ZELK_GENERATED_PER_UNIT
# at a time: protobuf's code in units of its own (built without warnings), our plug-in's
# in others. Each protobuf file defines two file-local tables under the same names in every
# file; they are renamed per file, after protobuf's headers are read, so that the renames
# touch nothing else.
function(zelk_combine_generated library stems out_pb out_zelk)
  set(pb_units)
  set(zelk_units)
  list(LENGTH stems count)
  set(first 0)
  set(unit 0)
  while(first LESS count)
    set(pb_text "// Generated by the build: protobuf's code of several schema files as one unit.\n")
    string(APPEND pb_text "#include <google/protobuf/generated_message_reflection.h>\n")
    string(APPEND pb_text "#include <google/protobuf/extension_set.h>\n")
    string(APPEND pb_text "#include <google/protobuf/wire_format.h>\n")
    set(zelk_text "// Generated by the build: the plug-in's code of several schema files as one unit.\n")
    math(EXPR last "${first} + ${ZELK_GENERATED_PER_UNIT} - 1")
    if(last GREATER_EQUAL count)
      math(EXPR last "${count} - 1")
    endif()
    foreach(index RANGE ${first} ${last})
      list(GET stems ${index} stem)
      string(APPEND pb_text "#define schemas schemas_${stem}\n"
                            "#define file_default_instances file_default_instances_${stem}\n"
                            "#include \"${stem}.pb.cc\"\n"
                            "#undef schemas\n"
                            "#undef file_default_instances\n")
      string(APPEND zelk_text "#include \"${stem}.zelk.cpp\"\n")
    endforeach()
    set(pb_unit ${CMAKE_CURRENT_BINARY_DIR}/${library}_pb_${unit}.cc)
    file(CONFIGURE OUTPUT ${pb_unit} CONTENT "${pb_text}" @ONLY)
    list(APPEND pb_units ${pb_unit})
    if(TARGET protoc-gen-zelk)
      set(zelk_unit ${CMAKE_CURRENT_BINARY_DIR}/${library}_zelk_${unit}.cpp)
      file(CONFIGURE OUTPUT ${zelk_unit} CONTENT "${zelk_text}" @ONLY)
      list(APPEND zelk_units ${zelk_unit})
    endif()
    math(EXPR first "${last} + 1")
    math(EXPR unit "${unit} + 1")
  endwhile()
  set(${out_pb} ${pb_units} PARENT_SCOPE)
  set(${out_zelk} ${zelk_units} PARENT_SCOPE)
endfunction()

# zelk_link_schemas(<target> <schema targets>...)
function(zelk_link_schemas target)
  foreach(schema IN LISTS ARGN)
    target_link_libraries(${target} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${schema}>")
  endforeach()
endfunction()
