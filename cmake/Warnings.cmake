# Warnings for our own targets, and a floating-point model that keeps the
# engine's arithmetic exactly as written: no fast-math and no contraction of
# a * b + c into fused multiply-adds, so renders match a plain reference.
add_library(vorna_warnings INTERFACE)
target_compile_options(vorna_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra -Wshadow -Wno-unused-parameter>)

add_library(vorna_fp_model INTERFACE)
target_compile_options(vorna_fp_model INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off -fno-fast-math>)
