# Coverage-guided fuzz targets that CTest runs for a bounded time.
#
# With libFuzzer's runtime installed (clang's compiler-rt, libclang-rt-*-dev) a target links its
# driver and runs as a real coverage-guided fuzzer. The code under test is compiled again by GCC
# with edge and comparison tracing; coverage_bridge.cc turns GCC's edge callback into libFuzzer's
# counters. (Clang itself cannot compile this tree: its C++23 support lacks what std::expected
# needs from the standard library.) In the sanitizer build the same objects also carry ASan and
# UBSan, so a memory error or undefined behaviour stops the run with the input that caused it.
# Without the runtime a small replay driver runs the seed corpora and seeded mutations of them.
# Included by every folder that has fuzz targets; the variables are set again in each.

file(GLOB VESK_LIBFUZZER_RUNTIMES /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
set(VESK_LIBFUZZER_RUNTIME "")
if(VESK_LIBFUZZER_RUNTIMES AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(SORT VESK_LIBFUZZER_RUNTIMES COMPARE NATURAL ORDER DESCENDING)
  list(GET VESK_LIBFUZZER_RUNTIMES 0 VESK_LIBFUZZER_RUNTIME)
  # The bridge is compiled without tracing: it is what the tracing calls.
  if(NOT TARGET vesk_fuzz_bridge)
    add_library(vesk_fuzz_bridge OBJECT ${CMAKE_CURRENT_LIST_DIR}/coverage_bridge.cc)
  endif()
endif()

# How long CTest lets each target fuzz. The sanitizer build is where fuzzing finds most, so it gets
# the longer run; together the targets there stay within a few minutes.
if(VESK_SANITIZE)
  set(VESK_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under CTest")
else()
  set(VESK_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs under CTest")
endif()

# vesk_fuzz_instrumented_copy(<name> <library>): <library>'s sources compiled again into the static
# library <name> with coverage tracing, with the same include paths, definitions and dependencies.
# Its private headers are visible to the fuzz targets that link it.
function(vesk_fuzz_instrumented_copy name library)
  get_target_property(sources ${library} SOURCES)
  get_target_property(source_dir ${library} SOURCE_DIR)
  set(absolute "")
  foreach(source ${sources})
    if(IS_ABSOLUTE ${source})
      list(APPEND absolute ${source})
    else()
      list(APPEND absolute ${source_dir}/${source})
    endif()
  endforeach()
  add_library(${name} STATIC ${absolute})
  # Generated sources (a compiled schema) come from the library's own directory.
  add_dependencies(${name} ${library})
  get_target_property(includes ${library} INCLUDE_DIRECTORIES)
  target_include_directories(${name} PUBLIC ${includes})
  get_target_property(definitions ${library} COMPILE_DEFINITIONS)
  if(definitions)
    target_compile_definitions(${name} PRIVATE ${definitions})
  endif()
  get_target_property(links ${library} LINK_LIBRARIES)
  if(links)
    target_link_libraries(${name} PUBLIC ${links})
  endif()
  if(VESK_LIBFUZZER_RUNTIME)
    target_compile_options(${name} PRIVATE -fsanitize-coverage=trace-pc -fsanitize-coverage=trace-cmp)
  endif()
  vesk_fuzz_optimise(${name})
endfunction()

# Unoptimised code (the sanitizer build is a Debug build) runs a fuzzer several times slower; the
# fuzzed code is optimised a little whatever the build type, as sanitizers work best with.
function(vesk_fuzz_optimise target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O1>)
endfunction()

# vesk_add_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <dir>... [SECONDS <n>] [ARGS ...])
# One fuzz program and the CTest test that runs it over the committed seed corpora. New inputs go
# to a scratch corpus in the build tree (libFuzzer writes into the first folder it is given), so
# the committed corpora are only read; reproducers of anything found go to fuzz-artifacts/.
function(vesk_add_fuzz_target name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS;CORPUS;ARGS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS ${VESK_FUZZ_SECONDS})
  endif()
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz-scratch/${name})
  set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts)
  file(MAKE_DIRECTORY ${scratch} ${artifacts})
  if(VESK_LIBFUZZER_RUNTIME)
    add_executable(${name} ${F_SOURCES} $<TARGET_OBJECTS:vesk_fuzz_bridge>)
    target_compile_options(${name} PRIVATE -fsanitize-coverage=trace-pc -fsanitize-coverage=trace-cmp)
    vesk_fuzz_optimise(${name})
    target_link_libraries(${name} PRIVATE ${F_LIBS} ${VESK_LIBFUZZER_RUNTIME} Threads::Threads)
    # Our __sanitizer_cov_trace_pc comes first and wins over the runtime's refusing one.
    target_link_options(${name} PRIVATE -Wl,--allow-multiple-definition)
    set(args -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix=${artifacts}/${name}- ${F_ARGS})
  else()
    add_executable(${name} ${F_SOURCES} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/replay_main.cc)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set(args -runs=5000)
  endif()
  # A fuzzer keeps a processor busy for its whole time while most other tests wait on processes
  # and deadlines, and the suite runs more tests at once than there are processors: the fuzzer
  # yields the processor to a test that wakes (it fuzzes for a time, not a number of inputs, so it
  # only tries fewer), and it starts first, being among the longest (COST orders a fresh tree).
  add_test(NAME ${name} COMMAND nice -n 10 $<TARGET_FILE:${name}> ${args} ${scratch} ${F_CORPUS})
  math(EXPR limit "${F_SECONDS} + 120")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit} LABELS fuzz COST ${F_SECONDS})
endfunction()
