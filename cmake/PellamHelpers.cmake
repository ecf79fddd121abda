# Adds every direct subfolder of DIR that has a CMakeLists.txt, in a fixed order so that libraries
# come before the folders that link them.
function(pellam_add_subdirectories dir)
  set(order support platform core rdp vnc screen shell rendezvous app peers)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  set(sorted "")
  foreach(name IN LISTS order)
    if(name IN_LIST children)
      list(APPEND sorted ${name})
    endif()
  endforeach()
  foreach(name IN LISTS children)
    if(NOT name IN_LIST sorted)
      list(APPEND sorted ${name})
    endif()
  endforeach()
  foreach(name IN LISTS sorted)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${name}/CMakeLists.txt)
      add_subdirectory(${dir}/${name})
    endif()
  endforeach()
endfunction()

# pellam_folder_library(NAME [ALL_QT_FREE | QT_FREE file...] [LIBS target...] [QT_LIBS target...]):
# the library of one layer folder, made of the calling folder's sources and headers. An engines-only
# build makes it of the Qt-free sources alone: those named QT_FREE, or every one with ALL_QT_FREE; a
# folder without one builds no library there. LIBS are linked PUBLIC in every build, QT_LIBS in the
# full build only.
function(pellam_folder_library name)
  cmake_parse_arguments(L "ALL_QT_FREE" "" "QT_FREE;LIBS;QT_LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
  if(NOT L_ALL_QT_FREE)
    foreach(f ${L_QT_FREE})
      if(NOT EXISTS ${dir}/${f})
        message(FATAL_ERROR "${name}: the Qt-free source ${f} is not in ${dir}")
      endif()
    endforeach()
    if(PELLAM_ENGINES_ONLY)
      list(TRANSFORM L_QT_FREE PREPEND ${dir}/ OUTPUT_VARIABLE sources)
    endif()
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  if(L_ALL_QT_FREE OR PELLAM_ENGINES_ONLY)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  else()
    target_link_libraries(${name} PUBLIC ${L_QT_LIBS})
  endif()
endfunction()

# pellam_layer_folders(NAME FOLDER...): adds the calling folder's layer folders, lowest first, and
# the interface library NAME that links the library each of them builds, NAME_FOLDER (a folder that
# builds none here, as in an engines-only build, is passed over).
function(pellam_layer_folders name)
  add_library(${name} INTERFACE)
  foreach(folder ${ARGN})
    add_subdirectory(${folder})
    if(TARGET ${name}_${folder})
      target_link_libraries(${name} INTERFACE ${name}_${folder})
    endif()
  endforeach()
endfunction()

# pellam_test(NAME SOURCES... LIBS ... [LABELS ...]): a GoogleTest program registered with ctest.
function(pellam_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELLAM_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  foreach(label IN LISTS T_LABELS)
    pellam_label_tests(${label} ${name})
  endforeach()
endfunction()

# pellam_label_tests(LABEL TEST...): gives each test program the ctest label LABEL (ctest -L LABEL
# runs them) and makes it a part of the target tests_LABEL, which builds the programs of them all.
function(pellam_label_tests label)
  if(NOT TARGET tests_${label})
    add_custom_target(tests_${label})
  endif()
  foreach(name ${ARGN})
    set_property(TEST ${name} APPEND PROPERTY LABELS ${label})
    add_dependencies(tests_${label} ${name})
  endforeach()
endfunction()

# pellam_fuzz(NAME SOURCES... LIBS ...): a libFuzzer target fuzz_NAME; the test command runs it
# briefly on fuzz/corpus/NAME. Its sources and the libraries of src/ that it links, directly or
# through others, carry libFuzzer's coverage instrumentation; the rest of the tree does not need it.
function(pellam_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  set_target_properties(fuzz_${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set(pending ${F_LIBS})
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(dir ${lib} SOURCE_DIR)
    string(FIND "${dir}/" "${CMAKE_SOURCE_DIR}/src/" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    # A folder's interface library (pellam_platform) compiles nothing: only its links are walked.
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
      if(links)
        list(APPEND pending ${links})
      endif()
      continue()
    endif()
    get_target_property(options ${lib} COMPILE_OPTIONS)
    if(NOT "-fsanitize=fuzzer-no-link" IN_LIST options)
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
endfunction()

# pellam_bench(NAME SOURCES... LIBS ...): a Google Benchmark program bench_NAME.
function(pellam_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  set_target_properties(bench_${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()

# Registers every *_test.cpp of the calling folder as its own test program linked with LIBS.
# Files named in QT_FREE are built in the engines-only (sanitizer) build as well and link ENGINE_LIBS,
# and carry the label `engine`; the rest need Qt and are skipped there. Tests named *_oracle_test.cpp also link ORACLE_LIBS (the
# independent implementations that serve as references in tests only).
function(pellam_area_tests)
  cmake_parse_arguments(A "ALL_QT_FREE" "" "LIBS;ENGINE_LIBS;QT_FREE;ORACLE_LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(name ${t} NAME_WE)
    get_filename_component(file ${t} NAME)
    set(qt_free OFF)
    if(A_ALL_QT_FREE OR file IN_LIST A_QT_FREE)
      set(qt_free ON)
      set(libs ${A_ENGINE_LIBS})
    elseif(PELLAM_ENGINES_ONLY)
      continue()
    else()
      set(libs ${A_LIBS})
    endif()
    if(name MATCHES "_oracle_test$")
      list(APPEND libs ${A_ORACLE_LIBS})
    endif()
    get_filename_component(area ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    pellam_test(${area}_${name} SOURCES ${t} LIBS ${libs} pellam_testsupport LABELS ${area})
    if(qt_free)
      set_target_properties(${area}_${name} PROPERTIES AUTOMOC OFF)
      pellam_label_tests(engine ${area}_${name})
    endif()
  endforeach()
endfunction()

# pellam_all_targets(OUT): every target defined so far in the tree's folders, folder by folder from
# the top.
function(pellam_all_targets out)
  set(result "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND result ${targets})
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# pellam_compile_links(TARGET OUT): the libraries whose usage requirements (include folders,
# definitions, options) TARGET compiles with: its own links and, through them, their interface links.
function(pellam_compile_links target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen OR lib MATCHES "^\\$<" OR lib MATCHES "-NOTFOUND$")
      continue()
    endif()
    list(APPEND seen ${lib})
    if(TARGET ${lib})
      get_target_property(interface ${lib} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND pending ${interface})
      endif()
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# pellam_precompile_qt_targets(): gives every target of the tree that compiles with Qt a
# precompiled header of the standard, Qt and (where it has GoogleTest) GoogleTest headers that most
# of its sources include, made once without GoogleTest and once with it and reused by each target.
# GCC takes a precompiled header only where the macros and code-model options it was made with
# hold: so the two are made with QtCore's macros alone (the other Qt libraries' macros are not read
# by these headers), every user compiles with -pthread as they are made, and a target or source
# that hides Qt's keywords (QT_NO_KEYWORDS, which these headers read) goes without, as does a C
# source. The one with GoogleTest serves the targets of the tests folder and is made with their
# own compile options; a benchmark that links GoogleTest (through the test support) takes the other.
function(pellam_precompile_qt_targets)
  set(headers <algorithm> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
      <optional> <string> <string_view> <utility> <vector>
      <QObject> <QString> <QWidget> <QPainter> <QPointer> <QTimer>)
  set(source ${CMAKE_BINARY_DIR}/pellam_pch.cpp)
  file(WRITE ${source} "")
  foreach(kind qt gtest)
    add_library(pellam_pch_${kind} OBJECT ${source})
    set_target_properties(pellam_pch_${kind} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    target_link_libraries(pellam_pch_${kind} PRIVATE Qt6::Core)
    target_include_directories(pellam_pch_${kind} PRIVATE
      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(pellam_pch_${kind} PRIVATE -pthread)
  endforeach()
  target_precompile_headers(pellam_pch_qt PRIVATE ${headers})
  target_link_libraries(pellam_pch_gtest PRIVATE GTest::gtest)
  target_compile_options(pellam_pch_gtest PRIVATE ${PELLAM_TEST_COMPILE_OPTIONS})
  target_precompile_headers(pellam_pch_gtest PRIVATE ${headers} <gtest/gtest.h>)

  pellam_all_targets(targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^pellam_pch_")
      continue()
    endif()
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    get_target_property(moc ${target} AUTOMOC)
    pellam_compile_links(${target} links)
    # A Qt-free target (no moc) may still compile with Qt's usage requirements through a link,
    # but its sources do not expect Qt's keyword macros (a method named emit).
    if(NOT "Qt6::Core" IN_LIST links OR NOT moc OR "QT_NO_KEYWORDS" IN_LIST definitions)
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    string(FIND "${dir}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
    if("GTest::gtest" IN_LIST links AND in_tests EQUAL 0)
      target_precompile_headers(${target} REUSE_FROM pellam_pch_gtest)
      # GCC 12 reads the standard headers out of this precompiled header as if they were not
      # system headers in its late warnings, and reports its known false out-of-bounds copies
      # and reads in std::string (GCC bug 105329) on a test's string concatenations; the same
      # sources compiled without the precompiled header (every other build) keep these warnings.
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
        -Wno-stringop-overread)
    else()
      target_precompile_headers(${target} REUSE_FROM pellam_pch_qt)
    endif()
    target_compile_options(${target} PRIVATE -pthread)
    get_target_property(sources ${target} SOURCES)
    foreach(file ${sources})
      get_source_file_property(file_definitions ${file} DIRECTORY ${dir} COMPILE_DEFINITIONS)
      # The headers are precompiled for C++: a C source (a generated protocol's code) goes without.
      if("QT_NO_KEYWORDS" IN_LIST file_definitions OR file MATCHES "\\.c$")
        set_source_files_properties(${file} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
