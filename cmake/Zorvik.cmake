# g++ 12 reports maybe-uninitialized, restrict, array-bounds and stringop-overflow falsely for
# optionals of variants and string concatenation at -O2/-O3 (the last two in char_traits' memcpy
# once the standard headers come precompiled); silence those four.
set(ZORVIK_WARNING_EXCEPTIONS -Wno-maybe-uninitialized -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow)
# The test programs' own code compiles without optimisation: it is half the processor time of
# their compiles at -O2 and a small part of the tests' running time, which is spent in the
# modules' libraries (optimised as the application is). ZORVIK_TEST_OPTIMIZE changes it.
set(ZORVIK_TEST_OPTIMIZE -O0 CACHE STRING "Optimisation of the test programs' own code")
# In a unity build a class of one file that holds a type from another file's anonymous namespace
# is reported, though each stays private to its own file.
if(CMAKE_UNITY_BUILD)
  list(APPEND ZORVIK_WARNING_EXCEPTIONS -Wno-subobject-linkage)
endif()

# The standard library, {fmt}, json's forward declarations and GoogleTest are parsed once per
# target, not once per source file. The full json header stays out: seen everywhere, it makes a
# string literal convert to json too, and overloads taking text or json become ambiguous.
option(ZORVIK_PCH "Precompiled headers per module" ON)
set(ZORVIK_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <expected> <filesystem> <functional>
  <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread> <unordered_map>
  <unordered_set> <utility> <variant> <vector> <fmt/format.h> <nlohmann/json_fwd.hpp>)
set(ZORVIK_TEST_PCH_HEADERS ${ZORVIK_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
# Targets that use Qt (PaneUI and above) also get the widget headers most of their files include;
# their test programs get QTest too.
set(ZORVIK_QT_PCH_HEADERS
  <QObject> <QString> <QPointer> <QEvent> <QKeyEvent> <QWidget> <QApplication> <QPainter> <QVBoxLayout>
  <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QCheckBox> <QMenu> <QAction>)
set(ZORVIK_QT_TEST_PCH_HEADERS ${ZORVIK_QT_PCH_HEADERS} <QTest>)
# The modules below the user interface share two precompiled headers, one for their libraries and
# one for their test programs, each built once in a target of its own (an empty library with the
# modules' flags) instead of once per module: compiling them cost a fifth of a cold build.
# GCC rejects a precompiled header built with other macros or code options than the file that
# uses it, and -Winvalid-pch with -Werror makes that an error, not a silent slow compile. So each of
# these modules compiles with -pthread (its _REENTRANT), as GLib's flags give it to some of them.
# The Qt modules keep theirs per target (Qt's test header depends on each program's test folders).
if(ZORVIK_PCH)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/zorvik-pch-host.cpp CONTENT "// The precompiled headers' host.\n")
  foreach(kind IN ITEMS library tests)
    add_library(zorvik_pch_${kind} STATIC ${CMAKE_BINARY_DIR}/zorvik-pch-host.cpp)
    target_compile_options(zorvik_pch_${kind} PRIVATE -Wall -Wextra -Werror -pthread ${ZORVIK_WARNING_EXCEPTIONS})
    if(kind STREQUAL tests)
      target_compile_options(zorvik_pch_${kind} PRIVATE ${ZORVIK_TEST_OPTIMIZE})
    endif()
    target_link_libraries(zorvik_pch_${kind} PUBLIC fmt::fmt nlohmann_json::nlohmann_json)
    set_target_properties(zorvik_pch_${kind} PROPERTIES UNITY_BUILD OFF)
  endforeach()
  target_link_libraries(zorvik_pch_tests PUBLIC GTest::gtest GTest::gmock)
  target_precompile_headers(zorvik_pch_library PRIVATE ${ZORVIK_PCH_HEADERS})
  target_precompile_headers(zorvik_pch_tests PRIVATE ${ZORVIK_TEST_PCH_HEADERS})
endif()

# mold links the large test programs (above all the sanitizer builds') in a fraction of ld's
# processor time. Without it the default linker is used. It links without forking, so that the
# time of a build counts the link's own work too.
find_program(ZORVIK_MOLD mold)
option(ZORVIK_USE_MOLD "Link with mold where it is installed" ON)
if(ZORVIK_USE_MOLD AND ZORVIK_MOLD)
  add_link_options(-fuse-ld=mold -Wl,--no-fork)
endif()

# Test files keep file-local helpers of the same names (fixtures, temp folders). They put them in
# `namespace ZORVIK_UNITY_ID {`: a name of its own per file in a unity build, the anonymous
# namespace otherwise.
# Test programs compile in batches of 64 files, as the libraries do (set where the build is
# configured: the Makefile, .ci/run): their files keep their helpers apart, and at -O0 a batch spends most of its time emitting the inline and template code
# its files use, once per batch. Batches of 64 instead of 32 took a sixth less processor time on the
# largest test programs (a fifth under AddressSanitizer), at up to 4 GiB per compile (scripts/jobs).
set(ZORVIK_TEST_UNITY_BATCH_SIZE 64 CACHE STRING "Source files per unity batch of a test program")
function(zorvik_test_namespaces target)
  if(CMAKE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_UNIQUE_ID ZORVIK_UNITY_ID
      UNITY_BUILD_BATCH_SIZE ${ZORVIK_TEST_UNITY_BATCH_SIZE})
  else()
    target_compile_definitions(${target} PRIVATE ZORVIK_UNITY_ID=)
  endif()
endfunction()

# A test program registers with CTest one test per test case (each its own process), or, with
# ZORVIK_TEST_SHARDS (`make test` and the sanitizer builds), as a few shards of about ZORVIK_TESTS_PER_SHARD test
# cases, each shard one process: the process's, the sanitizers' and Qt's start-up are paid once per
# shard, not once per test case. Each shard leaves its cases' results and times in test-results/.
option(ZORVIK_TEST_SHARDS "Run each test program as shards, one process each" OFF)
set(ZORVIK_TESTS_PER_SHARD 48 CACHE STRING "Test cases per shard where test programs run as shards")
function(zorvik_add_tests target label)
  if(NOT ZORVIK_TEST_SHARDS)
    gtest_discover_tests(${target} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(cases 0)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} found REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    list(LENGTH found n)
    math(EXPR cases "${cases} + ${n}")
  endforeach()
  math(EXPR shards "(${cases} + ${ZORVIK_TESTS_PER_SHARD} - 1) / ${ZORVIK_TESTS_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(test ${target}/${index})
    add_test(NAME ${test} COMMAND ${target} --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/${target}-${index}.xml)
    set_tests_properties(${test} PROPERTIES LABELS ${label}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# zorvik_module(<Name> DEPS <targets...>)
#   A static library from every .cpp under Sources/<Name>, with its tests from Tests/<Name>.
#   OWN_TEST_MAIN: the module's tests bring their own main() (the UI tests set up Qt first).
#   Sources under Tests/<Name>/Programs/ are not part of the test program.
#   EXCLUDE <files...>: sources under Sources/<Name> that stay out of the library (a program's main).
# zorvik_test_program(<tests> <program> <source> <macro> <libraries...>): a program that the test
# program <tests> starts (a child it kills, a probe under another environment), built with it and
# named to it by the compile definition <macro>, the program's path (found below the build folder
# when the tests run: Tests/Support/BuildPaths.h, which the files that use <macro> include).
function(zorvik_test_program tests program source macro)
  add_executable(${program} ${CMAKE_SOURCE_DIR}/${source})
  target_link_libraries(${program} PRIVATE ${ARGN})
  target_compile_options(${program} PRIVATE -Wall -Wextra -Werror ${ZORVIK_WARNING_EXCEPTIONS})
  add_dependencies(${tests} ${program})
  file(RELATIVE_PATH place ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/${program})
  target_compile_definitions(${tests} PRIVATE "${macro}=::zorvik::testsupport::inBuild(\"${place}\")")
endfunction()

function(zorvik_module name)
  cmake_parse_arguments(M "OWN_TEST_MAIN" "" "DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Sources/${name}/*.cpp)
  foreach(excluded IN LISTS M_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/Sources/${name}/${excluded})
  endforeach()
  if(NOT srcs)
    return()  # the module has no code yet
  endif()
  # A dependency on a module that has no code yet is left out.
  set(deps)
  foreach(dep IN LISTS M_DEPS)
    if(TARGET ${dep} OR NOT EXISTS ${CMAKE_SOURCE_DIR}/Sources/${dep})
      list(APPEND deps ${dep})
    endif()
  endforeach()
  set(M_DEPS ${deps})
  # A module uses Qt when it depends on Qt or on a module that does.
  set(uses_qt OFF)
  foreach(dep IN LISTS M_DEPS)
    if(dep MATCHES "^Qt6::")
      set(uses_qt ON)
    elseif(TARGET ${dep})
      get_target_property(dep_qt ${dep} ZORVIK_USES_QT)
      if(dep_qt)
        set(uses_qt ON)
      endif()
    endif()
  endforeach()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES ZORVIK_USES_QT ${uses_qt})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources)
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror ${ZORVIK_WARNING_EXCEPTIONS})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  set(shared_pch_flags)
  if(NOT uses_qt)
    # The shared header holds {fmt} (its FMT_SHARED) and json's declarations for every module.
    set(shared_pch_flags -pthread)
    target_compile_options(${name} PRIVATE ${shared_pch_flags})
    target_link_libraries(${name} PUBLIC fmt::fmt nlohmann_json::nlohmann_json)
  endif()
  if(ZORVIK_PCH AND uses_qt)
    target_precompile_headers(${name} PRIVATE ${ZORVIK_PCH_HEADERS} ${ZORVIK_QT_PCH_HEADERS})
  elseif(ZORVIK_PCH)
    target_precompile_headers(${name} REUSE_FROM zorvik_pch_library)
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Tests/${name}/*.cpp)
  # Tests/<Name>/Programs/ holds small programs that tests start as child processes; the
  # module's CMakeLists builds them on their own.
  list(FILTER tests EXCLUDE REGEX "/Tests/${name}/Programs/")
  if(tests)
    add_executable(${name}Tests ${tests})
    target_include_directories(${name}Tests PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
    target_compile_options(${name}Tests PRIVATE -Wall -Wextra -Werror ${ZORVIK_WARNING_EXCEPTIONS} ${shared_pch_flags}
      ${ZORVIK_TEST_OPTIMIZE})
    set(test_main GTest::gtest_main)
    if(M_OWN_TEST_MAIN)
      set(test_main)
    endif()
    target_link_libraries(${name}Tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock ${test_main})
    if(ZORVIK_PCH AND uses_qt)
      target_precompile_headers(${name}Tests PRIVATE ${ZORVIK_TEST_PCH_HEADERS} ${ZORVIK_QT_TEST_PCH_HEADERS})
    elseif(ZORVIK_PCH)
      target_precompile_headers(${name}Tests REUSE_FROM zorvik_pch_tests)
    endif()
    zorvik_test_namespaces(${name}Tests)
    zorvik_add_tests(${name}Tests ${name})
  endif()
endfunction()
