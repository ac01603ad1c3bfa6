# velto_add_module(<name> SOURCES ... [DEPS ...] OUTPUT_DIR <dir> [DEFINITIONS ...])
# A downloaded code module: the shared library "<dir>/<name>.so" (its soname, so later modules can
# depend on it) with its debug information split off into "<dir>/<name>.pdb". It carries no run
# path: it binds only to libraries the loading process already holds.
function(velto_add_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    SUFFIX ".so"
    SKIP_BUILD_RPATH ON
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${name}.so ${name}.pdb
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=${name}.pdb ${name}.so
    WORKING_DIRECTORY ${ARG_OUTPUT_DIR}
    VERBATIM)
endfunction()
