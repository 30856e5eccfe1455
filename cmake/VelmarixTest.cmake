# velmarix_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [GUI] [TEMPLATE_DB] [SERVER])
# One test executable per unit, run by CTest. GUI tests run on the offscreen
# platform; TEMPLATE_DB tests get the demo database built once per run.
function(velmarix_add_test)
  cmake_parse_arguments(T "GUI;TEMPLATE_DB;SERVER" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  velmarix_use_pch(${T_NAME} GUI)
  target_link_libraries(${T_NAME} PRIVATE velmarix_testsupport ${T_LIBS})
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE velmarix_gui)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "QT_QPA_PLATFORM=offscreen" "VELMARIX_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp"
          "VELMARIX_TEMPLATE_DB=${CMAKE_BINARY_DIR}/test-tmp/template.fdb" "LC_ALL=C.UTF-8"
          "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-tmp/config/${T_NAME}"
          ${VELMARIX_SANITIZER_ENV})
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
  if(T_TEMPLATE_DB)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED TemplateDb)
  endif()
  if(T_SERVER)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK FirebirdServer)
  endif()
endfunction()
