# Build rules shared by every subsystem: warnings, floating-point mode, sanitizers (and the fuzzing
# build's coverage hooks), the 64 MiB main-thread stack and the helpers that declare libraries,
# programs and test sources.

find_program(HQ7_CCACHE ccache)
if(HQ7_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HQ7_CCACHE})
endif()

add_library(hq7_options INTERFACE)
target_compile_options(hq7_options INTERFACE
  -Wall -Wextra -Wpedantic
  # Identical EE arithmetic on both sides: no fused multiply-add, no fast-math, no host tuning.
  -ffp-contract=off -fno-fast-math)
if(HQ7_WERROR)
  target_compile_options(hq7_options INTERFACE -Werror)
endif()
target_include_directories(hq7_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(WIN32)
  target_compile_definitions(hq7_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0A00)
  # Self-contained programs: no runtime DLLs beside the executables.
  target_link_options(hq7_options INTERFACE -static -static-libgcc -static-libstdc++)
elseif(HQ7_FUZZ)
  # Everything carries the fuzzer's coverage hooks; only the harnesses link its driver
  # (-fsanitize=fuzzer), so the seed writer is an ordinary program.
  target_compile_options(hq7_options INTERFACE -fsanitize=address,undefined,fuzzer-no-link
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(hq7_options INTERFACE -fsanitize=address,undefined)
elseif(HQ7_SANITIZE)
  # GCC's "undefined" group leaves out float-to-integer conversions out of range; damaged guest
  # data reaches them, so they are checked too.
  target_compile_options(hq7_options INTERFACE -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  target_link_options(hq7_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()

# Router recursion and nested guest calls need far more stack than the default main thread has.
set(HQ7_MAIN_STACK_BYTES 67108864)

# hq7_subsystem(NAME SOURCES... [DEPENDS libs...]): the one static library of a subsystem folder.
# The test program links every subsystem library.
function(hq7_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(hq7_${name} STATIC ${ARG_SOURCES})
  target_link_libraries(hq7_${name} PUBLIC hq7_options ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY HQ7_SUBSYSTEM_LIBRARIES hq7_${name})
endfunction()

# hq7_glob(VAR [RECURSE] [RELATIVE] PATTERN...): the files that the patterns, relative to the
# calling folder, match (below it too with RECURSE), as absolute paths or, with RELATIVE, as paths
# relative to the folder; the build configures again when the matches change. The folder's own
# path is taken literally: the checkout may lie below a folder whose name holds characters that a
# glob reads as a pattern ("[1]" matches "1" alone).
function(hq7_glob var)
  cmake_parse_arguments(ARG "RECURSE;RELATIVE" "" "" ${ARGN})
  string(REPLACE "[" "[[]" folder "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "*" "[*]" folder "${folder}")
  string(REPLACE "?" "[?]" folder "${folder}")
  set(expressions ${ARG_UNPARSED_ARGUMENTS})
  list(TRANSFORM expressions PREPEND "${folder}/")
  set(mode GLOB)
  if(ARG_RECURSE)
    set(mode GLOB_RECURSE)
  endif()
  set(relative)
  if(ARG_RELATIVE)
    set(relative RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(${mode} files ${relative} CONFIGURE_DEPENDS ${expressions})
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# hq7_subsystem_folder(NAME [DEPENDS libs...]): a subsystem library of every .cpp file in the
# calling folder.
function(hq7_subsystem_folder name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  hq7_glob(sources *.cpp)
  hq7_subsystem(${name} SOURCES ${sources} DEPENDS ${ARG_DEPENDS})
endfunction()

# hq7_program(NAME [GUI] SOURCES... [LIBS libs...]): a program with the large main-thread stack.
# Windows GUI programs enter through wWinMain; the others through main.
function(hq7_program name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE hq7_options ${ARG_LIBS})
  if(WIN32)
    target_link_options(${name} PRIVATE -Wl,--stack,${HQ7_MAIN_STACK_BYTES})
    if(ARG_GUI)
      target_link_options(${name} PRIVATE -mwindows -municode)
    endif()
  endif()
endfunction()

# hq7_test_program(NAME SOURCES...): a Windows program that tests start (a stand-in player, say);
# it is built with the test program and lands beside it.
function(hq7_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  hq7_program(${name} GUI SOURCES ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY HQ7_TEST_PROGRAMS ${name})
endfunction()
