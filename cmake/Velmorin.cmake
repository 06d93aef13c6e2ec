# Shared build settings and helpers for every target of the project.

add_library(velmorin_warnings INTERFACE)
target_compile_options(velmorin_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(velmorin_warnings INTERFACE -Wshadow=local)
endif()
if(VELMORIN_WERROR)
  target_compile_options(velmorin_warnings INTERFACE -Werror)
endif()

# Unity builds: each target's sources are compiled a batch at a time, so the headers they share
# (the standard library, GoogleTest, the engine's own) are parsed once per batch instead of once
# per source. Every target made after this point takes it. File-local names (anonymous
# namespaces, static functions) must therefore be unique within a target. OFF builds file by file.
# Sixteen: of 4, 8 and 16, the cheapest clean build (CPU time 522, 457 and 374 s for the main
# build); a larger batch would make an edited source recompile more of its neighbours.
option(VELMORIN_UNITY "Compile each target's sources in batches (unity build)" ON)
set(VELMORIN_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")
if(VELMORIN_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMORIN_UNITY_BATCH_SIZE})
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

# Test programs share precompiled headers (GoogleTest and the standard headers most tests use):
# parsing them is a large part of a test source's compile time. ccache declines compiles that use
# one unless told to accept them (its pch_defines,time_macros sloppiness), so a build through a
# compiler launcher goes without by default.
if(CMAKE_CXX_COMPILER_LAUNCHER OR DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  set(velmorin_pch_default OFF)
else()
  set(velmorin_pch_default ON)
endif()
option(VELMORIN_PCH "Precompile the headers shared by the test programs (GCC)" ${velmorin_pch_default})
set(VELMORIN_TEST_COMPILE_OPTIONS -g1 $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
# A test's fixture often sits in an anonymous namespace while TEST_F declares its test class
# outside it. GCC accepts that in a main file but warns once the file is included, as a unity
# batch includes it; there the warning guards against nothing (one batch is one object), so it
# is off for the test programs' unity builds. Built file by file it still applies.
if(VELMORIN_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELMORIN_TEST_COMPILE_OPTIONS -Wno-subobject-linkage)
endif()
set(VELMORIN_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <chrono> <cmath> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <optional> <set> <sstream> <string>
    <thread> <vector>)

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
  target_compile_options(${name} PRIVATE ${VELMORIN_TEST_COMPILE_OPTIONS})
  # Every case runs as a process of its own, and relocating a large position-independent test
  # program is most of such a process's start (a third of it under AddressSanitizer). Tests are
  # never installed, so they go without; ThreadSanitizer's memory layout wants position-independent
  # programs, so its build keeps them.
  if(NOT VELMORIN_SANITIZE STREQUAL "thread")
    target_link_options(${name} PRIVATE -no-pie)
  endif()
  set_property(TARGET ${name} PROPERTY VELMORIN_TEST_LABEL ${T_LABEL})
  set_property(GLOBAL APPEND PROPERTY VELMORIN_TEST_PROGRAMS ${name})
  set_property(GLOBAL APPEND PROPERTY VELMORIN_PCH_PROGRAMS ${name})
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

# The compile options a target gets: its own and those its libraries pass on (usage requirements),
# in link order. Libraries linked only for their symbols ($<LINK_ONLY:...>) pass on none.
function(velmorin_usage_compile_options target out)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    set(options "")
  endif()
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^(::@|\\$<LINK_ONLY:)" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(item_options ${item} INTERFACE_COMPILE_OPTIONS)
    if(item_options)
      list(APPEND options ${item_options})
    endif()
    get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND queue ${deps})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES options)
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

# velmorin_share_test_pch(): called once every folder is in. A precompiled header is only used
# by a compile with the options it was made with (GCC refuses one made for another execution
# charset or without -pthread), so the test programs are grouped by the options they compile
# with, and each group with more than one source reuses the header of one small target made
# with exactly those options.
function(velmorin_share_test_pch)
  if(NOT VELMORIN_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  get_property(programs GLOBAL PROPERTY VELMORIN_PCH_PROGRAMS)
  set(groups "")
  foreach(program ${programs})
    velmorin_usage_compile_options(${program} options)
    # The same options reached in another order make the same header.
    set(sorted_options ${options})
    list(SORT sorted_options)
    string(SHA1 key "${sorted_options}")
    string(SUBSTRING ${key} 0 12 key)
    if(NOT key IN_LIST groups)
      list(APPEND groups ${key})
      set(group_options_${key} "${options}")
      set(group_programs_${key} "")
      set(group_sources_${key} 0)
    endif()
    list(APPEND group_programs_${key} ${program})
    get_target_property(sources ${program} SOURCES)
    list(LENGTH sources count)
    math(EXPR group_sources_${key} "${group_sources_${key}} + ${count}")
  endforeach()
  set(empty_source ${PROJECT_BINARY_DIR}/generated/velmorin_test_pch.cpp)
  file(CONFIGURE OUTPUT ${empty_source} CONTENT "// The precompiled header's own target compiles nothing.\n")
  foreach(key ${groups})
    if(group_sources_${key} LESS 2)
      continue()
    endif()
    set(host velmorin_test_pch_${key})
    add_library(${host} OBJECT ${empty_source})
    target_compile_options(${host} PRIVATE ${group_options_${key}})
    # Include folders and definitions only: the options come from the group.
    target_include_directories(${host} PRIVATE
      $<TARGET_PROPERTY:GTest::gtest,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${host} PRIVATE
      $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_DEFINITIONS>)
    target_precompile_headers(${host} PRIVATE ${VELMORIN_TEST_PCH_HEADERS})
    foreach(program ${group_programs_${key}})
      target_precompile_headers(${program} REUSE_FROM ${host})
    endforeach()
  endforeach()
endfunction()
