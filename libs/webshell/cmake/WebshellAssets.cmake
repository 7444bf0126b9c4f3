# webshell_embed_assets(<target> DIR <page folder> [FUNCTION <name>])
#
# Compresses every file under the page folder at build time and compiles the result into
# <target>. The target then includes "<name>.h" and calls <name>() for its AssetTable; the
# name defaults to <target>_assets.
function(webshell_embed_assets target)
  cmake_parse_arguments(E "" "DIR;FUNCTION" "" ${ARGN})
  if(NOT E_DIR)
    message(FATAL_ERROR "webshell_embed_assets: DIR is required")
  endif()
  if(NOT E_FUNCTION)
    string(MAKE_C_IDENTIFIER "${target}_assets" E_FUNCTION)
  endif()
  get_filename_component(dir "${E_DIR}" ABSOLUTE)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  list(SORT files)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/webshell_assets/${target}")
  set(out_cpp "${out_dir}/${E_FUNCTION}.cpp")
  set(out_h "${out_dir}/${E_FUNCTION}.h")
  file(MAKE_DIRECTORY "${out_dir}")
  add_custom_command(
    OUTPUT "${out_cpp}" "${out_h}"
    COMMAND webshell_embed_assets_tool "${out_cpp}" "${out_h}" "${E_FUNCTION}" "${dir}" ${files}
    DEPENDS webshell_embed_assets_tool ${files}
    COMMENT "Compressing page assets of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out_cpp}" "${out_h}")
  target_include_directories(${target} PRIVATE "${out_dir}")
  target_link_libraries(${target} PRIVATE webshell)
endfunction()
