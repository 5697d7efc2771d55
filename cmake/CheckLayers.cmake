# The include layers of src/, checked by the build (before anything compiles) and by a test:
#   cmake -DSOURCE_DIR=<src folder> -P CheckLayers.cmake
# Every quoted include that names a folder of src/ must point to the same layer or a lower one; a plain
# logic folder (marvolan_core) never includes a window folder (ui/). A failure names each file and include.
#
cmake_minimum_required(VERSION 3.25)

# The layers, lowest first. Units on one line are peers and may include each other; every other include
# goes down. A folder's windows (<folder>/ui) sit above its logic. Where the layout leaves the order open,
# this table decides it:
# - the data area's windows (database selection, log-off countdown) are built on the framework's window
#   chrome, so data/ui sits above framework/ui; data logic stays below the whole framework;
# - reports print for every area and server holds the update hand-off, so both sit low among the areas;
# - the main window reaches every window and sits on top of the areas; maintenance (reference data) sits
#   below incidents, so the incident window may open a reference-data window but never the reverse;
# - what a lower layer needs from a higher one comes through a hook the higher one installs.
set(MARVOLAN_LAYERS
  "common platform"
  "common/ui platform/ui"
  "data"
  "framework"
  "framework/ui"
  "data/ui"
  "reports"
  "reports/ui"
  "server"
  "server/ui"
  "maintenance"
  "maintenance/ui"
  "incidents"
  "incidents/ui"
  "mainwindow"
  "mainwindow/ui"
  "startup"
  "startup/ui"
  "app")
# Units that may include windows besides the ui/ folders: the program itself.
set(MARVOLAN_WINDOWED_UNITS app)

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR must name the source folder")
endif()

set(_level 0)
set(_folders "")
foreach(_line IN LISTS MARVOLAN_LAYERS)
  string(REPLACE " " ";" _units "${_line}")
  foreach(_unit IN LISTS _units)
    set(_level_of_${_unit} ${_level})
    string(REGEX REPLACE "/ui$" "" _folder "${_unit}")
    list(APPEND _folders "${_folder}")
  endforeach()
  math(EXPR _level "${_level} + 1")
endforeach()

# The unit of a path under src/: its first folder, with "/ui" when the second one is ui/.
function(_layer_unit path out)
  string(REGEX MATCH "^([^/]+)/(ui/)?" _m "${path}")
  if(NOT _m)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(_unit "${CMAKE_MATCH_1}")
  if(CMAKE_MATCH_2)
    set(_unit "${_unit}/ui")
  endif()
  set(${out} "${_unit}" PARENT_SCOPE)
endfunction()

function(_is_window unit out)
  if(unit MATCHES "/ui$" OR unit IN_LIST MARVOLAN_WINDOWED_UNITS)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(_errors "")
file(GLOB_RECURSE _files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT _files)
foreach(_file IN LISTS _files)
  _layer_unit("${_file}" _from)
  if(_from STREQUAL "")
    continue() # files directly in src/ belong to no area
  endif()
  if(NOT DEFINED _level_of_${_from})
    list(APPEND _errors "${SOURCE_DIR}/${_file}: folder \"${_from}\" is not in the layer table (cmake/CheckLayers.cmake)")
    continue()
  endif()
  _is_window("${_from}" _from_window)
  file(STRINGS "${SOURCE_DIR}/${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(_line IN LISTS _includes)
    string(REGEX MATCH "\"([^\"]+)\"" _m "${_line}")
    set(_inc "${CMAKE_MATCH_1}")
    if(_inc MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND _errors "${SOURCE_DIR}/${_file}: include \"${_inc}\" climbs with ..; name it by its path under src/")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" _top "${_inc}")
    if(NOT _inc MATCHES "/" OR NOT (_top IN_LIST _folders OR IS_DIRECTORY "${SOURCE_DIR}/${_top}"))
      continue() # a neighbour, a generated header or none of src/
    endif()
    _layer_unit("${_inc}" _to)
    if(NOT DEFINED _level_of_${_to})
      list(APPEND _errors "${SOURCE_DIR}/${_file}: include \"${_inc}\": folder \"${_to}\" is not in the layer table")
      continue()
    endif()
    _is_window("${_to}" _to_window)
    if(_to_window AND NOT _from_window)
      list(APPEND _errors "${SOURCE_DIR}/${_file}: forbidden include \"${_inc}\": logic of ${_from} includes a window")
    elseif(_level_of_${_to} GREATER _level_of_${_from})
      list(APPEND _errors "${SOURCE_DIR}/${_file}: forbidden include \"${_inc}\": ${_from} lies below ${_to}")
    endif()
  endforeach()
endforeach()

if(_errors)
  list(LENGTH _errors _count)
  list(JOIN _errors "\n  " _text)
  message(FATAL_ERROR "Includes against the layers (${_count}):\n  ${_text}")
endif()
