# Helpers that every folder uses to declare its library and its test suite.

function(trovisk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endfunction()

# Line tables only: backtraces and sanitizer reports keep file and line, and
# the trees build in far less time than with full debug information.
add_compile_options(-g1)
# Sanitizer and fuzz trees run at -O1, as the sanitizers advise; they build
# faster and report exact places.
if(TROVISK_SANITIZER)
  add_compile_options(-O1)
endif()

# TROVISK_SANITIZE_ADDRESS and TROVISK_SANITIZE_THREAD tell the code which
# sanitizer it runs under, whichever compiler builds the tree.
# A clang-built address tree also carries libFuzzer's instrumentation, so the
# fuzz targets link against the very libraries the suites test and no tree
# of their own is built.
set(TROVISK_LIBFUZZER OFF)
if(TROVISK_SANITIZER STREQUAL "fuzz" OR (TROVISK_SANITIZER STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  set(TROVISK_LIBFUZZER ON)
endif()
if(TROVISK_SANITIZER STREQUAL "address")
  add_compile_definitions(TROVISK_SANITIZE_ADDRESS)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(TROVISK_LIBFUZZER)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  add_link_options(-fsanitize=address,undefined)
elseif(TROVISK_SANITIZER STREQUAL "fuzz")
  add_compile_definitions(TROVISK_SANITIZE_ADDRESS)
  # Libraries are instrumented for libFuzzer; only the fuzz executables link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TROVISK_SANITIZER STREQUAL "thread")
  add_compile_definitions(TROVISK_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# lld links the suites and fuzz targets in a fraction of the default linker's time.
find_program(TROVISK_LLD ld.lld)
if(TROVISK_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Units compiled in batches: each batch is one file of the build tree that
# includes several of a target's sources, so the headers they share are parsed
# once a batch instead of once a unit, and most of a unit's build time goes on
# parsing them. cmake/batch_units.py makes the batches: two units that define
# one name at file scope go into different ones, and a unit that runs through
# moc stays alone. The batch files name their sources relative to the
# repository root, so a clone in another folder compiles the very same text
# and ccache serves it.
# Debian's interpreter, which starts at once (a version manager's shim first on
# PATH takes a second or more each time, once a target).
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter)
option(TROVISK_UNITY "Compile the libraries' and suites' units in batches" ${Python3_Interpreter_FOUND})
set(TROVISK_UNITY_BATCH 8 CACHE STRING "Units a batch holds at most")

# trovisk_batch_sources(<out-var> <target> <sources>... [RENAME <name>...])
# RENAME: each source's definition of <name> becomes <name>_<source's file name
# without extension> (the fuzz targets' entry points, see batch_units.py).
function(trovisk_batch_sources out target)
  cmake_parse_arguments(ARG "" "" "RENAME" ${ARGN})
  set(sources "")
  foreach(src IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(src "${src}" ABSOLUTE)
    list(APPEND sources "${src}")
  endforeach()
  if(NOT TROVISK_UNITY)
    foreach(src IN LISTS sources)
      get_filename_component(stem "${src}" NAME_WE)
      set(renames "")
      foreach(n IN LISTS ARG_RENAME)
        list(APPEND renames "${n}=${n}_${stem}")
      endforeach()
      if(renames)
        # gcc refuses a precompiled header for a unit with a macro on its
        # command line that the header was made without (a warning a unit),
        # so these units parse their headers themselves.
        set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_DEFINITIONS ${renames})
        set_property(SOURCE "${src}" PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  set(rename "")
  if(ARG_RENAME)
    string(REPLACE ";" "," rename "--rename=${ARG_RENAME}")
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/batch_units.py
            --cache=${CMAKE_BINARY_DIR}/batch_units.cache ${rename} ${CMAKE_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/batches ${target} ${TROVISK_UNITY_BATCH} ${sources}
    OUTPUT_VARIABLE batched OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" batched "${batched}")
  set(${out} ${batched} PARENT_SCOPE)
endfunction()

# trovisk_add_library(<name> [SOURCES ...] [DEPS ...])
# Builds trovisk_<name> from the .cpp files of the calling folder (or SOURCES when given).
# Headers are included as "<folder>/<Unit>.h" from the repository root.
function(trovisk_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  trovisk_batch_sources(sources trovisk_${name} ${sources})
  add_library(trovisk_${name} STATIC ${sources})
  # The thread tree builds a library only for the suites that link it.
  if(TROVISK_SANITIZER STREQUAL "thread")
    set_target_properties(trovisk_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_include_directories(trovisk_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(trovisk_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  target_compile_definitions(trovisk_${name} PUBLIC TROVISK_VERSION="${PROJECT_VERSION}")
  # Qt's keyword macros (slots, signals, emit, forever ...) stay out of the
  # libraries' names, and out of the C headers (GLib's) a batch may parse after Qt's.
  target_compile_definitions(trovisk_${name} PRIVATE QT_NO_KEYWORDS)
  # The precompiled header holds the standard library and Qt's core.
  if(TROVISK_PCH)
    trovisk_shared_pch(trovisk_${name} LIBRARY ${TROVISK_PCH_HEADERS})
  endif()
  trovisk_warnings(trovisk_${name})
endfunction()

# The system headers nearly every unit parses (the standard library and Qt's
# core; GoogleTest too in the suites), compiled once for all the libraries and
# once for all the suites of a tree, and put before each of their files.
# ccache serves the units built on them to clones in other folders: gcc's
# header as it is, clang's through a checksum beside it (cmake/pch_sum.sh).
# A header that goes into them changed in one clone makes every unit on them
# miss there; a clone that built the same header is served.
option(TROVISK_PCH "Precompiled headers for the libraries and the test suites" ON)
if(TROVISK_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # The units take the header by a plain -include, whose path ccache makes
  # relative to the clone, and clang's driver takes <header>.pch beside it in
  # its place as long as it is a unit's first -include (after another one,
  # clang warns and parses the header's text). CMake's own form passes the
  # header and the .pch through -Xclang with this clone's absolute paths,
  # which missed in every other folder.
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()
set(TROVISK_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <thread> <vector>
  <QtCore/QByteArray> <QtCore/QObject> <QtCore/QString> <QtGui/QColor> <QtGui/QImage>)
set(TROVISK_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${TROVISK_PCH_HEADERS})

# trovisk_shared_pch(<target> LIBRARY|SUITE <headers>...): one precompiled
# header for all the libraries of a tree, one for all its suites. It is made
# by a target of its own with just the definitions they all share, as gcc
# takes a precompiled header only where every macro it was made with is
# defined alike.
function(trovisk_shared_pch target kind)
  set(owner trovisk_pch_${kind})
  if(NOT TARGET ${owner})
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/${kind}.cpp CONTENT "// The precompiled header's own unit.\n")
    add_library(${owner} OBJECT ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    # What every library and suite is compiled with: Qt's definitions, the
    # version, the warnings (-Wpedantic changes what gcc predefines) and
    # -pthread (which the lowest library's GLib brings to all above it).
    target_link_libraries(${owner} PRIVATE Qt6::Gui)
    target_compile_definitions(${owner} PRIVATE TROVISK_VERSION="${PROJECT_VERSION}")
    target_compile_options(${owner} PRIVATE -pthread)
    trovisk_warnings(${owner})
    if(kind STREQUAL "LIBRARY")
      target_compile_definitions(${owner} PRIVATE QT_NO_KEYWORDS)
    else()
      target_link_libraries(${owner} PRIVATE GTest::gmock GTest::gtest)
      target_compile_options(${owner} PRIVATE $<IF:$<BOOL:${TROVISK_SANITIZER}>,-O0,-O${TROVISK_SUITE_O}>)
      trovisk_no_fuzzer_coverage(${owner})
    endif()
    target_precompile_headers(${owner} PRIVATE ${ARGN})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # No time stamp in the header (ccache refuses units on a header that
      # has one). The header itself is made through pch_sum.sh, not ccache:
      # it names this clone's files, so one served from another clone would
      # be wrong here.
      target_compile_options(${owner} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
      set_target_properties(${owner} PROPERTIES
        CXX_COMPILER_LAUNCHER "sh;${CMAKE_SOURCE_DIR}/cmake/pch_sum.sh;${CMAKE_SOURCE_DIR}")
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# trovisk_library_pch(<target>...): the libraries' precompiled header for
# other targets built like them (the fuzz entries, the benchmarks).
function(trovisk_library_pch)
  if(TROVISK_PCH)
    foreach(target IN LISTS ARGN)
      target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
      trovisk_shared_pch(${target} LIBRARY ${TROVISK_PCH_HEADERS})
    endforeach()
  endif()
endfunction()

# trovisk_no_fuzzer_coverage(<target>...): no libFuzzer coverage for code that
# no fuzz target runs (the suites and their helpers). The address tree's
# libraries carry it for the fuzz targets; in a suite's own code it took a
# quarter of the compile time and checks nothing (the sanitizers stay).
function(trovisk_no_fuzzer_coverage)
  if(TROVISK_LIBFUZZER)
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endforeach()
  endif()
endfunction()

# _trovisk_library_closure(<out-var> <targets>...): the project's static
# libraries among <targets> and all they link, each once.
function(_trovisk_library_closure out)
  set(seen "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased OR NOT type STREQUAL "STATIC_LIBRARY" OR NOT lib MATCHES "^trovisk_")
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(deps ${lib} LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# trovisk_add_tests(<name> [SOURCES ...] LIBS ... [TSAN])
# The suites' own code is mostly test macros: optimising it costs build time
# and gains nothing, as the work runs in the libraries. Under the sanitizers,
# whose checks multiply that code, it is not optimised at all; the fuzzer's
# coverage is left out of it. TROVISK_SUITE_O=0 builds it unoptimised in the
# normal tree too, beside libraries built as always (the build that checks the
# suites at -O0, see the README's test trees).
set(TROVISK_SUITE_O 1 CACHE STRING "Optimisation of the suites' own code in the normal tree: 0 or 1")
set_property(CACHE TROVISK_SUITE_O PROPERTY STRINGS 0 1)
if(NOT TROVISK_SUITE_O MATCHES "^[01]$")
  message(FATAL_ERROR "TROVISK_SUITE_O is 0 or 1, not \"${TROVISK_SUITE_O}\"")
endif()
function(trovisk_suite_code_options exe)
  if(TROVISK_SANITIZER)
    target_compile_options(${exe} PRIVATE -O0)
  else()
    target_compile_options(${exe} PRIVATE -O${TROVISK_SUITE_O})
  endif()
  trovisk_no_fuzzer_coverage(${exe})
endfunction()

# One GoogleTest executable per test folder, from its test_*.cpp files (or SOURCES).
# In a thread-sanitizer tree only suites marked TSAN are built.
function(trovisk_add_tests name)
  cmake_parse_arguments(ARG "TSAN" "" "SOURCES;LIBS" ${ARGN})
  if(TROVISK_SANITIZER STREQUAL "thread" AND NOT ARG_TSAN)
    return()
  endif()
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  endif()
  set(exe trovisk_tests_${name})
  trovisk_batch_sources(sources ${exe} ${sources})
  # Every suite carries the sanitizers' start-up options (compiled once, tests/CMakeLists.txt).
  add_executable(${exe} ${sources} $<TARGET_OBJECTS:trovisk_sanitizer_options>)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} trovisk_testsupport GTest::gmock GTest::gtest_main)
  # The project's libraries are linked whole and ahead of the suite's own
  # units. Both define the standard library's inline functions (std::string's
  # and the containers'); the linker keeps the first definition it reads, and
  # the libraries' calls to those functions would otherwise run the suite's
  # unoptimised, twice instrumented copies (XMPBadInput took half again as
  # long under the sanitizers).
  _trovisk_library_closure(libraries ${ARG_LIBS} trovisk_testsupport)
  set(archives "")
  foreach(lib IN LISTS libraries)
    list(APPEND archives "$<TARGET_FILE:${lib}>")
  endforeach()
  list(JOIN archives " " archives)
  target_link_options(${exe} PRIVATE "SHELL:-Wl,--whole-archive ${archives} -Wl,--no-whole-archive")
  trovisk_warnings(${exe})
  if(TROVISK_PCH)
    trovisk_shared_pch(${exe} SUITE ${TROVISK_TEST_PCH_HEADERS})
  endif()
  trovisk_suite_code_options(${exe})
  # ctest runs each group of the suite's tests (a fixture, an instantiation)
  # in one process, listed from the suite just before the tests run
  # (cmake/TroviskTestGroups.cmake). The time-out only ends a hang, and is
  # CI's whole budget: at twice the cores on a machine busy with other builds
  # the address tree's slowest groups (the XMP suites') took 28 minutes.
  set(groups ${CMAKE_CURRENT_BINARY_DIR}/${exe}_groups.cmake)
  file(GENERATE OUTPUT ${groups} CONTENT
"if(EXISTS \"$<TARGET_FILE:${exe}>\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/TroviskTestGroups.cmake\")
  trovisk_test_groups(\"$<TARGET_FILE:${exe}>\" \"${CMAKE_CURRENT_BINARY_DIR}\" \"${name}\" 5400)
else()
  add_test(${exe}_NOT_BUILT ${exe}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${groups})
endfunction()

# trovisk_suite_file(<suite> <macro> <target>): <macro> in the suite's code is
# the path of <target>'s file as a std::string. It is compiled in relative to
# the build tree and completed at run time, so the suite's units compile alike
# in every clone and ccache serves them to a clone in another folder.
function(trovisk_suite_file suite macro target)
  target_compile_definitions(${suite} PRIVATE
    "${macro}=trovisk::test::BinaryDir(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${CMAKE_BINARY_DIR}>\").string()")
endfunction()

# trovisk_add_fuzzer(<name> SOURCE <file> LIBS ... [CORPUS dir ...]
#                    [MEMORY_MB <n>] [SLOW <why>])
# A fuzz target: <file> defines LLVMFuzzerTestOneInput (and may define
# LLVMFuzzerInitialize). Every target's entry is compiled once, in batches
# with the others (its entry points renamed after its file), into
# trovisk_fuzz_entries; trovisk_fuzz_programs() then builds on it:
# - in the fuzz tree and a clang-built address tree, one libFuzzer program,
#   fuzzers/fuzz_targets, that runs the target its name is called by
#   (fuzz/fuzz_<name>, a link to it). scripts/fuzz runs each for a bounded
#   time on its seed corpus and the inputs it once failed on (regressions/<name>/
#   beside the sources);
# - in every other tree but the thread-sanitizer one, the replay program
#   fuzz_replay with a plain driver: ctest replays those inputs (and the
#   project's own seeds, corpus/<name>/) as the test fuzz_<name>_findings.
# MEMORY_MB is the most memory one run of the target may hold (libFuzzer's
# -rss_limit_mb, 2048 when not given). SLOW says why the target stays below
# 100 runs a second; scripts/fuzz prints it beside the target's rate.
function(trovisk_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;MEMORY_MB;SLOW" "LIBS;CORPUS" ${ARGN})
  get_filename_component(source "${ARG_SOURCE}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY TROVISK_FUZZ_TARGETS ${name})
  set_property(DIRECTORY APPEND PROPERTY TROVISK_FUZZ_SOURCES ${source})
  set_property(DIRECTORY APPEND PROPERTY TROVISK_FUZZ_LIBS ${ARG_LIBS})
  get_filename_component(stem "${source}" NAME_WE)
  set_property(DIRECTORY PROPERTY TROVISK_FUZZ_STEM_${name} ${stem})
  set(findings ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name})
  if(TROVISK_LIBFUZZER)
    set(corpus ${ARG_CORPUS})
    if(EXISTS ${findings})
      list(APPEND corpus ${findings})
    endif()
    string(REPLACE ";" "\n" corpus "${corpus}")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers/${name}.corpus CONTENT "${corpus}\n")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers/${name}.exe
         CONTENT "$<TARGET_FILE_DIR:fuzz_targets>/fuzz_${name}\n")
    if(NOT ARG_MEMORY_MB)
      set(ARG_MEMORY_MB 2048)
    endif()
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers/${name}.memory CONTENT "${ARG_MEMORY_MB}\n")
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers/${name}.slow CONTENT "${ARG_SLOW}\n")
  endif()
  if(NOT TROVISK_SANITIZER STREQUAL "fuzz" AND NOT TROVISK_SANITIZER STREQUAL "thread")
    set(inputs "")
    foreach(dir ${findings} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
      if(EXISTS ${dir})
        list(APPEND inputs ${dir})
      endif()
    endforeach()
    if(inputs)
      add_test(NAME fuzz_${name}_findings COMMAND fuzz_replay ${name} ${inputs})
      set_tests_properties(fuzz_${name}_findings PROPERTIES LABELS fuzz TIMEOUT 300
                           ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endif()
endfunction()

# trovisk_fuzz_programs(): the entries and the programs of the fuzz targets
# added in this folder (see trovisk_add_fuzzer).
function(trovisk_fuzz_programs)
  get_property(targets DIRECTORY PROPERTY TROVISK_FUZZ_TARGETS)
  get_property(sources DIRECTORY PROPERTY TROVISK_FUZZ_SOURCES)
  get_property(libs DIRECTORY PROPERTY TROVISK_FUZZ_LIBS)
  list(REMOVE_DUPLICATES libs)
  if(NOT targets OR TROVISK_SANITIZER STREQUAL "thread")
    return()
  endif()
  trovisk_batch_sources(batched trovisk_fuzz_entries ${sources} RENAME LLVMFuzzerTestOneInput LLVMFuzzerInitialize)
  add_library(trovisk_fuzz_entries STATIC ${batched})
  target_link_libraries(trovisk_fuzz_entries PUBLIC ${libs})
  trovisk_warnings(trovisk_fuzz_entries)
  trovisk_library_pch(trovisk_fuzz_entries)
  # The table of entries, by the targets' names; an entry without an
  # initialisation of its own has none (a weak reference left unset).
  set(declarations "")
  set(rows "")
  foreach(name IN LISTS targets)
    get_property(stem DIRECTORY PROPERTY TROVISK_FUZZ_STEM_${name})
    string(APPEND declarations
      "extern \"C\" int LLVMFuzzerTestOneInput_${stem}(const uint8_t* Data, size_t Size);\n"
      "extern \"C\" __attribute__((weak)) int LLVMFuzzerInitialize_${stem}(int* Argc, char*** Argv);\n")
    string(APPEND rows "    {\"${name}\", LLVMFuzzerTestOneInput_${stem}, LLVMFuzzerInitialize_${stem}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/FuzzEntries.cpp @ONLY CONTENT
"// Made by the build (trovisk_fuzz_programs): every fuzz target's entry by its name.
#include \"fuzz/FuzzEntries.h\"

@declarations@
namespace trovisk::fuzz {

const std::vector<TFuzzEntry>& FuzzEntries() {
  static const std::vector<TFuzzEntry> entries{
@rows@  };
  return entries;
}

}  // namespace trovisk::fuzz
")
  add_library(trovisk_fuzz_table OBJECT ${CMAKE_CURRENT_BINARY_DIR}/FuzzEntries.cpp ${CMAKE_CURRENT_SOURCE_DIR}/FuzzSanitizerOptions.cpp)
  target_include_directories(trovisk_fuzz_table PRIVATE ${CMAKE_SOURCE_DIR})
  trovisk_warnings(trovisk_fuzz_table)
  if(TROVISK_LIBFUZZER)
    # One libFuzzer program for every target; each target is a link to it
    # named fuzz_<name>, which it runs.
    add_executable(fuzz_targets ${CMAKE_CURRENT_SOURCE_DIR}/FuzzTargets.cpp $<TARGET_OBJECTS:trovisk_fuzz_table>)
    target_link_libraries(fuzz_targets PRIVATE trovisk_fuzz_entries)
    target_link_options(fuzz_targets PRIVATE -fsanitize=fuzzer)
    target_include_directories(fuzz_targets PRIVATE ${CMAKE_SOURCE_DIR})
    trovisk_warnings(fuzz_targets)
    set(links "")
    foreach(name IN LISTS targets)
      list(APPEND links COMMAND ${CMAKE_COMMAND} -E create_symlink fuzz_targets fuzz_${name})
    endforeach()
    add_custom_command(TARGET fuzz_targets POST_BUILD ${links} WORKING_DIRECTORY $<TARGET_FILE_DIR:fuzz_targets> VERBATIM)
  endif()
  if(NOT TROVISK_SANITIZER STREQUAL "fuzz")
    add_executable(fuzz_replay ${CMAKE_CURRENT_SOURCE_DIR}/FuzzReplay.cpp $<TARGET_OBJECTS:trovisk_fuzz_table>)
    target_link_libraries(fuzz_replay PRIVATE trovisk_fuzz_entries)
    target_include_directories(fuzz_replay PRIVATE ${CMAKE_SOURCE_DIR})
    trovisk_warnings(fuzz_replay)
  endif()
endfunction()
