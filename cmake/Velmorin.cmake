# Shared build settings and helpers for every target of the project.

add_library(velmorin_warnings INTERFACE)
target_compile_options(velmorin_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velmorin_warnings INTERFACE -Wshadow=local)
endif()
if(VELMORIN_WERROR)
  target_compile_options(velmorin_warnings INTERFACE -Werror)
endif()

# lld where the toolchain has it: it links the large test programs, with their debug information,
# several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" VELMORIN_HAVE_LLD)
if(VELMORIN_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(NOT VELMORIN_SANITIZE MATCHES "^(|address|thread)$")
  message(FATAL_ERROR "VELMORIN_SANITIZE must be empty, address or thread, not '${VELMORIN_SANITIZE}'")
endif()
if(VELMORIN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VELMORIN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(VELMORIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORIN_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Engine and game text literals are Windows-1251 bytes in the binary: a usage requirement of the
# kernel, so every target that links it (game, content, tests, benchmarks) compiles the same way.
# clang only knows UTF-8 as execution charset; it builds only the fuzz targets, whose parsers do
# not depend on the bytes of Russian literals, so there the literals stay UTF-8.
function(velmorin_cp1251 target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PUBLIC -fexec-charset=CP1251)
  endif()
endfunction()

# Modules (plat::LoadModuleEntry) are written beside the game, as they are installed (packaging/);
# test programs find them through their run path.
set(VELMORIN_MODULE_DIR ${CMAKE_BINARY_DIR}/game)

# velmorin_add_module(<file name> SOURCES ... LIBS ...)
# A module <file name>.so; only its entry functions are visible.
function(velmorin_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${VELMORIN_MODULE_DIR}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${M_LIBS} velmorin_warnings)
  set_property(GLOBAL APPEND PROPERTY VELMORIN_MODULES ${name})
endfunction()

# velmorin_add_tests(<name> LABEL unit|gl|slow SOURCES ... LIBS ...)
# One GoogleTest executable, its cases registered with CTest under the label.
include(GoogleTest)
function(velmorin_add_tests name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(T_LABEL STREQUAL "gl" AND NOT VELMORIN_GL_TESTS)
    return()
  endif()
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES BUILD_RPATH ${VELMORIN_MODULE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} velmorin_warnings GTest::gtest GTest::gmock GTest::gtest_main)
  # Test sources are most of a build's compile time, and their own code runs little: what they
  # test is in the libraries, built as configured. So they trade optimisation and full debug
  # information for compile time; the line tables a failure's backtrace needs stay.
  target_compile_options(${name} PRIVATE -g1 $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  set_property(TARGET ${name} PROPERTY VELMORIN_TEST_LABEL ${T_LABEL})
  set_property(GLOBAL APPEND PROPERTY VELMORIN_TEST_PROGRAMS ${name})
  # No single case may hold the run: a stuck one fails after ten minutes.
  gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600 DISCOVERY_TIMEOUT 60)
endfunction()

# velmorin_add_label_targets(): called once every folder is in. For each test label one target,
# velmorin_tests_<label>, builds just the test programs whose tests carry it (the label given to
# velmorin_add_tests or one set on a folder above the program), so that a sanitizer build compiles
# only what its CTest run runs.
function(velmorin_add_label_targets)
  foreach(label unit gl slow tsan)
    add_custom_target(velmorin_tests_${label})
  endforeach()
  get_property(programs GLOBAL PROPERTY VELMORIN_TEST_PROGRAMS)
  foreach(program ${programs})
    get_target_property(labels ${program} VELMORIN_TEST_LABEL)
    get_target_property(dir ${program} SOURCE_DIR)
    while(dir)
      get_property(dir_labels DIRECTORY ${dir} PROPERTY LABELS)
      list(APPEND labels ${dir_labels})
      get_property(dir DIRECTORY ${dir} PROPERTY PARENT_DIRECTORY)
    endwhile()
    list(REMOVE_DUPLICATES labels)
    foreach(label ${labels})
      if(NOT TARGET velmorin_tests_${label})
        add_custom_target(velmorin_tests_${label})
      endif()
      add_dependencies(velmorin_tests_${label} ${program})
    endforeach()
  endforeach()
endfunction()
