# Builds the demo database that the tests copy: run as
#   cmake -DADMIN=<velmarix-admin> -DTEMPLATE=<file> -P make_template.cmake
file(REMOVE "${TEMPLATE}")
get_filename_component(dir "${TEMPLATE}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
execute_process(COMMAND "${ADMIN}" create-db "${TEMPLATE}" --demo RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velmarix-admin create-db failed (${rc})")
endif()
