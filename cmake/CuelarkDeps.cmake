# Every dependency is a Debian package; scripts/install-deps installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(tl-expected REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)

find_path(UNISTRING_INCLUDE_DIR unistr.h REQUIRED)
find_library(UNISTRING_LIBRARY unistring REQUIRED)
add_library(cuelark_unistring INTERFACE)
target_include_directories(cuelark_unistring SYSTEM INTERFACE ${UNISTRING_INCLUDE_DIR})
target_link_libraries(cuelark_unistring INTERFACE ${UNISTRING_LIBRARY})

# The workbook reader: libzip for the package, expat for the parts it streams, pugixml for the
# rest.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
add_library(cuelark_libzip INTERFACE)
target_link_libraries(cuelark_libzip INTERFACE PkgConfig::LIBZIP)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
add_library(cuelark_expat INTERFACE)
target_link_libraries(cuelark_expat INTERFACE PkgConfig::EXPAT)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
add_library(cuelark_pugixml INTERFACE)
target_link_libraries(cuelark_pugixml INTERFACE PkgConfig::PUGIXML)

if(CUELARK_TESTS)
  find_package(GTest REQUIRED)
endif()
if(CUELARK_BENCH)
  find_package(benchmark REQUIRED)
endif()
