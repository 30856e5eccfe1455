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

# Precompiled headers: the Qt and standard headers nearly every unit pulls in.
# The lowest core layer and the lowest widget layer build them once; the other
# libraries, and the tests, reuse those.
set(VELMARIX_PCH_CORE <QString> <QStringList> <QList> <QHash> <QDate> <QLocale> <QFile> <QDir>
    <algorithm> <functional> <memory> <vector> <map> <set>)
set(VELMARIX_PCH_GUI ${VELMARIX_PCH_CORE} <QWidget> <QDialog> <QVBoxLayout> <QHBoxLayout> <QLineEdit>
    <QLabel> <QPushButton> <QToolButton> <QToolBar> <QPointer> <QApplication> <QMdiArea> <QMdiSubWindow>
    <QKeyEvent> <QTreeView> <QHeaderView> <QAbstractItemModel>)
option(VELMARIX_PCH "Build with precompiled headers" ON)

# velmarix_use_pch(<target> CORE|GUI): the target compiles against the shared
# precompiled headers of the core or of the widget layers.
function(velmarix_use_pch TGT KIND)
  if(NOT VELMARIX_PCH)
    return()
  endif()
  if(KIND STREQUAL "CORE")
    set(owner velmarix_db)
  else()
    set(owner velmarix_widgets)
  endif()
  if(TGT STREQUAL owner)
    target_precompile_headers(${TGT} PRIVATE ${VELMARIX_PCH_${KIND}})
  else()
    target_precompile_headers(${TGT} REUSE_FROM ${owner})
  endif()
endfunction()
