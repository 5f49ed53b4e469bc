# Precompiled Qt, standard library and Google Test headers, for a faster build
# with the same results: every target that already sees the Qt headers (it
# links Qt Core or Qt Widgets, directly or through a library's public
# interface) reads them once from a header compiled in advance, shared by all
# such targets. Test programs get one that also holds Google Test.
#
# The compiler uses a precompiled header only when the macros and options it
# was made with are those of the file being compiled; a target whose flags
# differ would silently compile without it, so that is an error here
# (-Werror=invalid-pch), never a slow build that nobody notices.
#
# Left out: the objects linked into a program that must not load Qt
# (pyralo2-cli's entry, marked QT_NO_VERSION_TAGGING), since a Qt header read
# first would give them a reference to Qt Core; and targets without Qt.

option(PYRALO_PRECOMPILED_HEADERS "Compile the Qt, standard and Google Test headers once" ON)

set(_pyralo_pch_std <vector> <string> <string_view> <algorithm> <cstdint> <optional> <functional> <cmath>
  <stdexcept> <cstring> <memory> <array> <map>)
set(_pyralo_pch_core <QByteArray> <QString> <QStringList> <QList> <QObject> <QPointer> <QFile> <QDir>
  <QFileInfo> <QTemporaryDir> <QJsonObject> <QJsonDocument> <QJsonArray> <QTimer> <QElapsedTimer> <QProcess>
  <QRegularExpression> <QCoreApplication> <QEventLoop> <QThread> <QDateTime> <QLocale> <QTextStream>)
set(_pyralo_pch_widgets <QWidget> <QApplication> <QScreen> <QColor> <QLabel> <QPushButton> <QAbstractButton>
  <QCheckBox> <QLineEdit> <QComboBox> <QListWidget> <QTabWidget> <QHeaderView> <QProgressBar> <QGroupBox>
  <QVBoxLayout> <QHBoxLayout> <QGridLayout> <QMenu> <QDialog> <QMessageBox>)

# What TARGET links itself (an interface library links nothing), in OUT.
function(_pyralo_own_links target out)
  set(links)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links)
    endif()
  endif()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# The targets whose compile settings TARGET takes (itself, what it links, and
# their public interfaces, not what they only link), in the variable OUT.
function(_pyralo_compile_reach target out)
  set(seen ${target})
  _pyralo_own_links(${target} queue)
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND queue ${iface})
  endif()
  while(queue)
    list(POP_FRONT queue item)
    # $<LINK_ONLY:...> and other expressions bring no compile settings; a
    # target not seen from here (imported in another folder) counts by name.
    if(item MATCHES "^\\$<")
      continue()
    endif()
    if(NOT TARGET ${item})
      list(APPEND seen ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(iface ${item} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND queue ${iface})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target the program TARGET links into itself (its static libraries and
# theirs), in the variable OUT.
function(_pyralo_link_closure target out)
  set(seen)
  _pyralo_own_links(${target} queue)
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^\\$<" OR NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      _pyralo_own_links(${item} more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_pyralo_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _pyralo_all_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The shared headers: each is compiled once, by a target of one empty file that
# takes only the settings every user of it has.
function(_pyralo_pch_host name)
  cmake_parse_arguments(H "" "" "LIBS;HEADERS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers' own translation unit.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${H_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF POSITION_INDEPENDENT_CODE ON)
  target_precompile_headers(${name} PRIVATE ${H_HEADERS})
endfunction()

# The host of one kind: core, widgets, test_core or test_widgets.
function(_pyralo_pch_host_for kind)
  set(libs Qt6::Core)
  set(headers ${_pyralo_pch_std} ${_pyralo_pch_core})
  if(kind MATCHES "widgets$")
    set(libs Qt6::Widgets)
    list(APPEND headers ${_pyralo_pch_widgets})
  endif()
  if(kind MATCHES "^test_")
    find_package(GTest REQUIRED)
    list(APPEND libs GTest::gtest)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  _pyralo_pch_host(pyralo_pch_${kind} LIBS ${libs} HEADERS ${headers})
endfunction()

# Gives every eligible target of the project its precompiled header; called
# once, after all targets are defined.
function(pyralo_use_precompiled_headers)
  if(NOT PYRALO_PRECOMPILED_HEADERS)
    return()
  endif()
  _pyralo_all_targets(${PROJECT_SOURCE_DIR} targets)

  # The objects of programs that keep Qt out.
  set(no_qt)
  foreach(target IN LISTS targets)
    get_target_property(defs ${target} COMPILE_DEFINITIONS)
    if(defs AND "QT_NO_VERSION_TAGGING" IN_LIST defs)
      list(APPEND no_qt ${target})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        _pyralo_link_closure(${target} closure)
        list(APPEND no_qt ${closure})
      endif()
    endif()
  endforeach()

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$"
       OR target IN_LIST no_qt)
      continue()
    endif()
    _pyralo_compile_reach(${target} reach)
    set(kind)
    if("Qt6::Widgets" IN_LIST reach)
      set(kind widgets)
    elseif("Qt6::Core" IN_LIST reach)
      set(kind core)
    else()
      continue()
    endif()
    if("GTest::gtest" IN_LIST reach)
      set(kind test_${kind})
    endif()
    if(NOT TARGET pyralo_pch_${kind})
      _pyralo_pch_host_for(${kind})
    endif()
    target_precompile_headers(${target} REUSE_FROM pyralo_pch_${kind})
    target_compile_options(${target} PRIVATE -Werror=invalid-pch)
  endforeach()
endfunction()
