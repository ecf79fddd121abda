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
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# pellam_fuzz(NAME SOURCES... LIBS ...): a libFuzzer target fuzz_NAME; the test command runs it
# briefly on fuzz/corpus/NAME.
function(pellam_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# pellam_bench(NAME SOURCES... LIBS ...): a Google Benchmark program bench_NAME.
function(pellam_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# Registers every *_test.cpp of the calling folder as its own test program linked with LIBS.
# Files named in QT_FREE are built in the engines-only (sanitizer) build as well and link ENGINE_LIBS;
# the rest need Qt and are skipped there. Tests named *_oracle_test.cpp also link ORACLE_LIBS (the
# independent implementations that serve as references in tests only).
function(pellam_area_tests)
  cmake_parse_arguments(A "ALL_QT_FREE" "" "LIBS;ENGINE_LIBS;QT_FREE;ORACLE_LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(name ${t} NAME_WE)
    get_filename_component(file ${t} NAME)
    if(A_ALL_QT_FREE OR file IN_LIST A_QT_FREE)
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
  endforeach()
endfunction()
