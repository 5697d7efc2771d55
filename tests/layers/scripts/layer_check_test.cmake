# The layer_check test, run with cmake -P (it sits below tests/layers so that the test build does not read
# it). Runs the checker on one-file trees (file | its include | expected: pass, or a text the refusal must
# hold) and then on the real source folder, which must pass.
cmake_minimum_required(VERSION 3.25)

set(_cases
  "upward from common|common/CommonRoutines.cpp|data/DateText.h|common/CommonRoutines.cpp: forbidden include \"data/DateText.h\""
  "data reads start-up|data/modDatabase.cpp|startup/Module1.h|data/modDatabase.cpp: forbidden include \"startup/Module1.h\""
  "data calls server|data/modDatabaseStatus.cpp|server/modUpdate.h|forbidden include \"server/modUpdate.h\""
  "data window opens about box|data/ui/frmDatabase.cpp|mainwindow/ui/frmAbout.h|forbidden include \"mainwindow/ui/frmAbout.h\""
  "framework window knows one window|framework/ui/RecordWindow.h|data/ui/frmLogoff.h|forbidden include \"data/ui/frmLogoff.h\""
  "logic includes its own window|incidents/IncidentView.cpp|incidents/ui/frmMarvolan.h|logic of incidents includes a window"
  "logic includes a lower window|mainwindow/LoginCheck.cpp|framework/ui/FormHelpers.h|logic of mainwindow includes a window"
  "incident window reaches main window|incidents/ui/frmMarvolan.cpp|mainwindow/ui/MainMenu.h|incidents/ui lies below mainwindow/ui"
  "area below area|reports/modReports.cpp|incidents/IncidentStore.h|reports lies below incidents"
  "spaces around the hash|data/DbConnection.h|  #  include \"startup/Module1.h\"|forbidden include \"startup/Module1.h\""
  "climbing path|data/Recordset.cpp|../startup/Module1.h|climbs with .."
  "folder not in the table|newarea/Thing.cpp|common/Services.h|folder \"newarea\" is not in the layer table"
  "peer platform|common/modUncName.cpp|platform/MountTable.h|pass"
  "peer common|platform/UserPrinterDefault.cpp|common/Services.h|pass"
  "window includes its logic|incidents/ui/frmMarvolan.cpp|incidents/IncidentView.h|pass"
  "data window on framework chrome|data/ui/frmLogoff.cpp|framework/ui/modFormControls.h|pass"
  "main window opens incident window|mainwindow/ui/MainMenu.cpp|incidents/ui/frmMarvolan.h|pass"
  "start-up opens the main window|startup/ui/Module1Main.cpp|mainwindow/ui/MainMenu.h|pass"
  "program includes a window|app/main.cpp|startup/ui/Module1Main.h|pass"
  "generated and outside headers|data/ui/frmDatabase.cpp|ui_frmDatabase.h|pass"
  "commented out|common/CommonRoutines.cpp|// #include \"startup/Module1.h\"|pass")

function(run_checker dir out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -P ${CHECKER}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(${out_result} ${_rc} PARENT_SCOPE)
  set(${out_text} "${_out}${_err}" PARENT_SCOPE)
endfunction()

set(_failures "")
foreach(_case IN LISTS _cases)
  string(REPLACE "|" ";" _fields "${_case}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _file)
  list(GET _fields 2 _include)
  list(GET _fields 3 _expect)
  # A line that already carries its own include syntax stays as it is.
  if(_include MATCHES "include")
    set(_line "${_include}")
  else()
    set(_line "#include \"${_include}\"")
  endif()
  set(_tree "${WORK_DIR}/${_name}")
  file(REMOVE_RECURSE "${_tree}")
  file(WRITE "${_tree}/src/${_file}" "#include <QString>\n${_line}\n\nint f();\n")
  run_checker("${_tree}/src" _rc _text)
  if(_expect STREQUAL "pass")
    if(NOT _rc EQUAL 0)
      list(APPEND _failures "${_name}: refused, should pass:\n${_text}")
    endif()
  elseif(_rc EQUAL 0)
    list(APPEND _failures "${_name}: passed, should be refused")
  else()
    string(FIND "${_text}" "${_expect}" _at)
    if(_at LESS 0)
      list(APPEND _failures "${_name}: refused without \"${_expect}\":\n${_text}")
    endif()
  endif()
endforeach()

# Several refusals in one tree are all named, each with its file.
set(_tree "${WORK_DIR}/two refusals")
file(REMOVE_RECURSE "${_tree}")
file(WRITE "${_tree}/src/common/A.cpp" "#include \"framework/modFormControls.h\"\n")
file(WRITE "${_tree}/src/data/B.cpp" "#include \"common/A.h\"\n#include \"mainwindow/modUser.h\"\n")
run_checker("${_tree}/src" _rc _text)
foreach(_want "common/A.cpp: forbidden include \"framework/modFormControls.h\""
              "data/B.cpp: forbidden include \"mainwindow/modUser.h\"")
  string(FIND "${_text}" "${_want}" _at)
  if(_rc EQUAL 0 OR _at LESS 0)
    list(APPEND _failures "two refusals: \"${_want}\" not named:\n${_text}")
  endif()
endforeach()

run_checker("${SOURCE_DIR}" _rc _text)
if(NOT _rc EQUAL 0)
  list(APPEND _failures "the source folder is refused:\n${_text}")
endif()

if(_failures)
  list(JOIN _failures "\n" _all)
  message(FATAL_ERROR "${_all}")
endif()
