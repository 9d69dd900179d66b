# Compiler flags shared by every target of the project.
add_library(kavrone_flags INTERFACE)
target_compile_options(kavrone_flags INTERFACE -Wall -Wextra)
if(KAVRONE_WERROR)
  target_compile_options(kavrone_flags INTERFACE -Werror)
endif()
# Debug sections are stored compressed (gdb and the sanitizers' symbolizer
# read them as they are): a build folder takes about half the disk. Builds
# that need only file and line in their stack traces (the sanitizer and fuzz
# stages of the test script) keep line tables alone.
option(KAVRONE_COMPRESS_DEBUG "Store debug sections compressed" ON)
option(KAVRONE_DEBUG_LINES_ONLY "Keep only line tables as debug information" OFF)
if(KAVRONE_DEBUG_LINES_ONLY)
  target_compile_options(kavrone_flags INTERFACE -g1)
endif()
if(KAVRONE_COMPRESS_DEBUG)
  target_compile_options(kavrone_flags INTERFACE -gz)
  target_link_options(kavrone_flags INTERFACE -gz)
endif()
if(KAVRONE_SANITIZE)
  target_compile_options(kavrone_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(kavrone_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KAVRONE_TSAN)
  target_compile_options(kavrone_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kavrone_flags INTERFACE -fsanitize=thread)
endif()
