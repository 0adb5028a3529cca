# tessaly_library(NAME <short> [GUI] SOURCES ... DEPS ...)
# One static library per subsystem folder, with the tessaly:: alias. Without
# GUI the library is compiled with wxUSE_GUI=0, so including a GUI header
# there is a build error rather than a review comment.
function(tessaly_library)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(tessaly_${T_NAME} STATIC ${T_SOURCES})
  add_library(tessaly::${T_NAME} ALIAS tessaly_${T_NAME})
  target_include_directories(tessaly_${T_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tessaly_${T_NAME} PUBLIC ${T_DEPS})
  if(NOT T_GUI)
    target_compile_definitions(tessaly_${T_NAME} PRIVATE wxUSE_GUI=0)
  endif()
endfunction()

# tessaly_test(NAME <exe> SOURCES ... DEPS ... [LABELS ...])
# One GoogleTest executable per library, discovered test by test.
function(tessaly_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE
    TESSALY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSALY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if("gui" IN_LIST T_LABELS)
    # GUI tests share one X server and its focus.
    gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" RUN_SERIAL TRUE DISCOVERY_TIMEOUT 60)
  elseif(T_LABELS)
    gtest_discover_tests(${T_NAME} PROPERTIES LABELS "${T_LABELS}" DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
