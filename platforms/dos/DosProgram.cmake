# DOS .COM programs built from the project's C++ with g++ in 16-bit mode,
# our own start-up stub and linker script: add_dos_program(target OUTPUT file
# SOURCES ... [DEFINITIONS ...]). Always g++, whatever compiler builds the
# rest: these flags and the code's size are those of g++.

set(MORVIK_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MORVIK_DOS_FLAGS
  -m16 -march=i386 -mregparm=3 -std=c++20 -Os -Wall -Wextra -Werror
  -ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics
  --param=min-pagesize=0
  # A 4-byte aligned stack: nothing here needs the 16 bytes kept for SSE,
  # and the frames and the code come out smaller.
  -mpreferred-stack-boundary=2
  # Each object's call graph and stack use, for the start-up's memory check.
  -fcallgraph-info=su
  # The bus access inline, as the hardware's own instructions.
  "-DMORVIK_BUS_ACCESS=\"platforms/dos/bus_access.h\"")
find_program(MORVIK_DOS_CXX NAMES g++ REQUIRED)
find_program(MORVIK_LD NAMES ld REQUIRED)
find_program(MORVIK_OBJCOPY NAMES objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The system sources as every build compiles them (system_code.cmake): only
# the compiler's own headers, and a silent narrowing is an error.
execute_process(COMMAND ${MORVIK_DOS_CXX} -print-file-name=include
  OUTPUT_VARIABLE dos_compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(MORVIK_DOS_SYSTEM_FLAGS -Wconversion -Wsign-conversion -nostdinc -isystem ${dos_compiler_include})

function(add_dos_program target)
  cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;DEFINITIONS" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  file(MAKE_DIRECTORY ${work})  # Ninja would make it, other generators do not
  set(objects)
  set(call_graphs)
  foreach(source ${MORVIK_DOS_DIR}/start.S ${ARG_SOURCES})
    get_filename_component(name ${source} NAME)
    set(object ${work}/${name}.o)
    set(source_flags)
    if(source IN_LIST MORVIK_SYSTEM_SOURCES)
      set(source_flags ${MORVIK_DOS_SYSTEM_FLAGS})
    endif()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${MORVIK_DOS_CXX} ${MORVIK_DOS_FLAGS} ${source_flags} ${ARG_DEFINITIONS}
              -I${PROJECT_SOURCE_DIR} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${name} for ${target}"
      VERBATIM)
    list(APPEND objects ${object})
    if(NOT source STREQUAL ${MORVIK_DOS_DIR}/start.S)
      list(APPEND call_graphs ${work}/${name}.ci)
    endif()
  endforeach()
  # stack_depth.ld, a line of linker script, goes to ld as one more input.
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${Python3_EXECUTABLE} -B ${MORVIK_DOS_DIR}/stack_depth.py ProgramMain
            ${work}/stack_depth.ld ${call_graphs}
    COMMAND ${MORVIK_LD} -m elf_i386 --no-warn-rwx-segments -T ${MORVIK_DOS_DIR}/com.ld
            -o ${work}/${target}.elf ${objects} ${work}/stack_depth.ld
    COMMAND ${MORVIK_OBJCOPY} -O binary ${work}/${target}.elf ${ARG_OUTPUT}
    DEPENDS ${objects} ${MORVIK_DOS_DIR}/com.ld ${MORVIK_DOS_DIR}/stack_depth.py
    COMMENT "DOS: linking ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
  set_target_properties(${target} PROPERTIES DOS_ELF ${work}/${target}.elf)
endfunction()
