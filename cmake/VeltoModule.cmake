# velto_add_module(<target> SOURCES ... [DEPS ...] OUTPUT_DIR <dir> [OUTPUT_NAME <name>] [DEFINITIONS ...])
# A downloaded code module: the shared library "<dir>/<name>.so" (also its soname, so later modules
# can depend on it) with its debug information split off into "<dir>/<name>.pdb". The name defaults
# to the target's. It carries no run path: it binds only to libraries the loading process holds.
function(velto_add_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR;OUTPUT_NAME" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  set(name ${target})
  if(ARG_OUTPUT_NAME)
    set(name ${ARG_OUTPUT_NAME})
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".so"
    SKIP_BUILD_RPATH ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${name}.so ${name}.pdb
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${name}.pdb ${name}.so
    WORKING_DIRECTORY ${ARG_OUTPUT_DIR}
    VERBATIM)
endfunction()
