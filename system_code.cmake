# The system code: the advertisement's driver, its effects and the machine
# services as it sees them, as one object library for every build that runs
# it (the host build, the web build). It builds unchanged for DOS, so it is
# compiled freestanding everywhere: only the compiler's own headers
# (<stdint.h>) are on the include path, and a silent narrowing is an error.
set(MORVIK_ROOT ${CMAKE_CURRENT_LIST_DIR})
set(MORVIK_SYSTEM_SOURCES
  ${MORVIK_ROOT}/driver/advertisement.cpp
  ${MORVIK_ROOT}/effects/background.cpp
  ${MORVIK_ROOT}/effects/palette.cpp
  ${MORVIK_ROOT}/effects/pi_ratio_sine.cpp
  ${MORVIK_ROOT}/effects/text_overlay.cpp
  ${MORVIK_ROOT}/machine/console.cpp
  ${MORVIK_ROOT}/machine/vga.cpp)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
add_library(morvik_system OBJECT ${MORVIK_SYSTEM_SOURCES})
target_compile_options(morvik_system PRIVATE -ffreestanding -fno-rtti
  -Wconversion -Wsign-conversion -Werror)
# A compiler that does not name its own header folder (emscripten's driver)
# keeps its usual include path; the host and DOS builds still hold the line.
if(IS_DIRECTORY "${compiler_include}")
  target_compile_options(morvik_system PRIVATE -nostdinc -isystem ${compiler_include})
endif()
target_include_directories(morvik_system PUBLIC ${MORVIK_ROOT})
# With exceptions, though the system code throws none: on the virtual PC the
# process end (DosExit) and a stop request unwind the program's stack from the
# machine interface, through these frames, to RunOnVirtualPc
# (platforms/virtual/run.cpp). Without unwind tables here that unwinding
# would end in std::terminate. DOS ends the process with INT 21h instead and
# builds without; the web page, built without exceptions, gives its own way
# out (SetProcessEnd).
