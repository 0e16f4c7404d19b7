# Files built into a library as byte arrays, generated at build time.
#
#   orvanta_resources(<target> FUNCTION <qualified name> HEADER <include path>
#                     RESOURCES <NAME> <file> [<NAME> <file> ...])
#
# Generates a source that defines
#   std::span<const uint8_t> <qualified name>(std::string_view name)
# (declared by the library in HEADER): the bytes of the resource whose name
# matches case-insensitively, empty for an unknown name. Relative file names are
# relative to the calling folder.

set(ORVANTA_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OrvantaResourceFile.cmake)

function(orvanta_resources target)
  cmake_parse_arguments(ARG "" "FUNCTION;HEADER" "RESOURCES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(out ${CMAKE_BINARY_DIR}/generated/resources/${id}_resources.cpp)
  set(names "")
  set(files "")
  list(LENGTH ARG_RESOURCES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARG_RESOURCES ${i} name)
    list(GET ARG_RESOURCES ${j} file)
    list(APPEND names ${name})
    if(NOT IS_ABSOLUTE "${file}")
      set(file ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    endif()
    list(APPEND files ${file})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DFUNCTION=${ARG_FUNCTION}" "-DHEADER=${ARG_HEADER}"
            "-DNAMES=${names}" "-DFILES=${files}" -P ${ORVANTA_RESOURCE_SCRIPT}
    DEPENDS ${files} ${ORVANTA_RESOURCE_SCRIPT}
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
