# tweyn_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
# Builds one QtTest executable into bin/ and registers it with ctest.
# Window and GL tests need an X display: run ctest under one xvfb-run
# (see README); every test gets a private HOME so settings never leak.
function(tweyn_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/tweyn_test_support.cpp)
  target_link_libraries(${name} PRIVATE Qt5::Test Qt5::Widgets PkgConfig::MAGICK ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/testhome/${name};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/.config;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/testhome/${name}/run;QT_QPA_PLATFORM=xcb")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testhome/${name}/run)
endfunction()
