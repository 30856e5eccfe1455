# velmarix_layer(<target> FOLDERS <folder under src>... [LINKS <target>...])
#
# One static library per layer. A layer's headers are found as
# "<folder>/name.h" only by the layer itself and by the targets that link it:
# each layer publishes its folders through a directory of its own in the build
# tree (links to the source folders), and src/ itself is on no include path.
# An include that runs up the layers therefore fails to compile.
function(velmarix_layer NAME)
  cmake_parse_arguments(L "" "" "FOLDERS;LINKS" ${ARGN})
  set(pub ${CMAKE_BINARY_DIR}/layers/${NAME})
  foreach(folder IN LISTS L_FOLDERS)
    get_filename_component(parent ${pub}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${pub}/${folder} SYMBOLIC)
  endforeach()
  add_library(${NAME} STATIC)
  target_include_directories(${NAME} PUBLIC ${pub})
  target_link_libraries(${NAME} PUBLIC ${L_LINKS})
endfunction()
