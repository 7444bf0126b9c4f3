# Warnings and sanitizers shared by every target of the project.
add_library(cuelark_options INTERFACE)
target_compile_options(cuelark_options INTERFACE -Wall -Wextra -Wpedantic)
if(CUELARK_WERROR)
  target_compile_options(cuelark_options INTERFACE -Werror)
endif()

if(CUELARK_SANITIZE)
  add_compile_options(-fsanitize=${CUELARK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CUELARK_SANITIZE})
endif()

# The fuzz build instruments every target for libFuzzer's coverage; only the fuzz targets
# link its driver.
if(CUELARK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
