# Runs at install time, when the prefix is known: `cmake --install --prefix` may choose it only
# then, and the menu entry starts the binary by its installed path, which works whether or not
# the prefix's bin/ is on the desktop session's PATH.
# Expects cuelark_entry_template, cuelark_entry_output, cuelark_bindir, cuelark_datadir,
# cuelark_product_name and cuelark_app_id.
get_filename_component(exec_path "${CMAKE_INSTALL_PREFIX}/${cuelark_bindir}/cuelark-desktop" ABSOLUTE)

# Quoted, so a prefix with spaces stays one argument. Inside the quotes the entry's own rules
# escape " ` $ and \; the value's rules then double every backslash, and a % that is not a field
# code is doubled.
set(quoted "${exec_path}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(cuelark_exec "\"${quoted}\"")

configure_file("${cuelark_entry_template}" "${cuelark_entry_output}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${cuelark_datadir}/applications" TYPE FILE
  FILES "${cuelark_entry_output}")
