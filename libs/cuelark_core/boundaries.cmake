# The direction the concerns depend in, kept by the build: compiling a one-line include with
# the include directories of xlsx/ or audio/ sources must fail on the missing header
# for every Song Book and show header, public or internal, and succeed for the concern's own.
set(boundary_dir ${CMAKE_CURRENT_BINARY_DIR}/boundaries)

# cuelark_core_boundary(<concern> <header> SEEN|UNSEEN)
function(cuelark_core_boundary concern header visibility)
  string(MAKE_C_IDENTIFIER "${concern}_${header}" name)
  set(source ${boundary_dir}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(cuelark_boundary_${name} OBJECT EXCLUDE_FROM_ALL ${source})
  # What the concern's own sources see: its public and internal headers and its links'.
  target_link_libraries(cuelark_boundary_${name} PRIVATE cuelark_${concern}_internals)
  set(test cuelark_boundary_${name})
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target cuelark_boundary_${name})
  # One build at a time in the build tree.
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK cuelark_build_tree LABELS boundaries)
  if(visibility STREQUAL "UNSEEN")
    string(REPLACE "." "\\." pattern "${header}")
    set_tests_properties(${test} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}: No such file|${pattern}' file not found")
  endif()
endfunction()

foreach(concern xlsx audio)
  foreach(header
      cuelark/core/song_book/catalog.h
      cuelark/core/song_book/setlist_builder.h
      song_book/song_book_rows.h
      cuelark/core/show/show_controller.h
      show/folder_show.h
      parent_folder.h)
    cuelark_core_boundary(${concern} ${header} UNSEEN)
  endforeach()
endforeach()
cuelark_core_boundary(xlsx cuelark/core/xlsx/workbook_reader.h SEEN)
cuelark_core_boundary(xlsx xlsx/zip_package.h SEEN)
cuelark_core_boundary(audio cuelark/core/audio/file_probe.h SEEN)
cuelark_core_boundary(audio audio/decoder.h SEEN)
# Neither knows the other's internals either.
cuelark_core_boundary(xlsx audio/decoder.h UNSEEN)
cuelark_core_boundary(audio xlsx/zip_package.h UNSEEN)
