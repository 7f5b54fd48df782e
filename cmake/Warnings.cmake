# Compiler flags shared by every target of the project, carried by one interface target.

add_library(velorn_flags INTERFACE)
target_compile_options(velorn_flags INTERFACE -Wall -Wextra -Wpedantic)
# No multiply and add fused into one rounding, on any target: the vector forms of the kernels
# give their plain forms' bytes only if every product is rounded before it is added (the
# float-evaluation assert in imaging/pixels/Resampler.cpp keeps intermediates single).
target_compile_options(velorn_flags INTERFACE -ffp-contract=off)
if(VELORN_WERROR)
  target_compile_options(velorn_flags INTERFACE -Werror)
endif()
if(VELORN_SANITIZE)
  target_compile_options(velorn_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(velorn_flags INTERFACE -fsanitize=address,undefined)
endif()
