# Compiler flags shared by every target of the project, carried by one interface target.

add_library(velorn_flags INTERFACE)
target_compile_options(velorn_flags INTERFACE -Wall -Wextra -Wpedantic)
if(VELORN_WERROR)
  target_compile_options(velorn_flags INTERFACE -Werror)
endif()
if(VELORN_SANITIZE)
  target_compile_options(velorn_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(velorn_flags INTERFACE -fsanitize=address,undefined)
endif()
