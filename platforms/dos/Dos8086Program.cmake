# DOS .COM programs for the 8086 and later, from the project's C++: clang
# compiles it to WebAssembly (freestanding, whole-program optimized) and
# tools/wasm8086 translates the module into 8086 assembly for nasm.
#   add_8086_program(target OUTPUT file SOURCES ... [DEFINITIONS ...]
#                    [MEMORY_BASE address] [EXPORTS name...]
#                    [TRANSLATE_OPTIONS option...])
# The module's data starts at the first paragraph after the program's last
# byte, and its stack is as deep as its deepest chain of calls needs
# (link_8086.py); with MEMORY_BASE the data starts there instead, where the
# code must end. EXPORTS keeps more functions than ProgramMain in the module
# (for a reference run of it). TRANSLATE_OPTIONS go to the translator (a test
# build's).

set(MORVIK_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})
# Small code (-Os) but for the files whose loops draw the picture and cycle
# the palette (-O2: their helpers inlined in the loops): at -Os throughout
# the picture took 2.05 s on an 8086 at 600 cycles, at -O2 throughout the
# file was 6.8 KB.
set(MORVIK_WASM_FLAGS
  --target=wasm32 -Os -flto -std=c++20 -Wall -Wextra -Wconversion -Wsign-conversion -Werror
  -ffreestanding -nostdlib -fno-exceptions -fno-rtti
  # The bus access in line, each a helper the translator expands in place.
  "-DMORVIK_BUS_ACCESS=\"platforms/dos/bus_access.h\"")
set(MORVIK_WASM_SPEED_SOURCES advertisement.cpp background.cpp)
find_program(MORVIK_WASM_CXX NAMES clang++-14 clang++ clang-14 REQUIRED)
find_program(MORVIK_WASM_LD NAMES wasm-ld-14 wasm-ld REQUIRED)
find_program(MORVIK_NASM NAMES nasm REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${MORVIK_WASM_CXX} -print-file-name=include
  OUTPUT_VARIABLE MORVIK_WASM_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(MORVIK_TRANSLATOR ${PROJECT_SOURCE_DIR}/tools/wasm8086/wasm8086.py)
file(GLOB MORVIK_TRANSLATOR_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/tools/wasm8086/*.py)

function(add_8086_program target)
  cmake_parse_arguments(ARG "" "OUTPUT;MEMORY_BASE"
    "SOURCES;DEFINITIONS;EXPORTS;TRANSLATE_OPTIONS" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir)
  file(MAKE_DIRECTORY ${work})
  set(objects)
  foreach(source ${ARG_SOURCES})
    get_filename_component(name ${source} NAME)
    set(object ${work}/${name}.o)
    set(speed)
    if(name IN_LIST MORVIK_WASM_SPEED_SOURCES)
      set(speed -O2)
    endif()
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${MORVIK_WASM_CXX} ${MORVIK_WASM_FLAGS} ${speed} ${ARG_DEFINITIONS}
              -nostdinc -isystem ${MORVIK_WASM_INCLUDE}
              -I${PROJECT_SOURCE_DIR} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "8086: compiling ${name} to WebAssembly for ${target}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(exports)
  foreach(name ${ARG_EXPORTS})
    list(APPEND exports --export ${name})
  endforeach()
  set(memory_base)
  if(ARG_MEMORY_BASE)
    set(memory_base --memory-base ${ARG_MEMORY_BASE})
  endif()
  set(translate_options ${ARG_TRANSLATE_OPTIONS})
  # Linked, translated and assembled in rounds, until the module's memory
  # lies directly behind the code.
  add_custom_command(
    OUTPUT ${ARG_OUTPUT} ${work}/${target}.wasm ${work}/${target}.asm
    COMMAND ${Python3_EXECUTABLE} -B ${MORVIK_DOS_DIR}/link_8086.py
            --wasm-ld ${MORVIK_WASM_LD} --nasm ${MORVIK_NASM} --translator ${MORVIK_TRANSLATOR}
            --module ${work}/${target}.wasm --listing ${work}/${target}.asm
            --output ${ARG_OUTPUT} ${memory_base} ${exports} ${objects}
            -- --entry ProgramMain --runtime ${MORVIK_DOS_DIR}/runtime8086.asm ${translate_options}
    DEPENDS ${objects} ${MORVIK_DOS_DIR}/link_8086.py ${MORVIK_TRANSLATOR_SOURCES}
            ${MORVIK_DOS_DIR}/runtime8086.asm
    COMMENT "8086: linking, translating and assembling ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
  set_target_properties(${target} PROPERTIES WASM_MODULE ${work}/${target}.wasm)
endfunction()
