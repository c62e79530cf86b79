# Reads a task definition, either kind, as the Task Scheduler would.
tolvane_test_program(tolvane_check_task SOURCES task_checker/check_task.cpp LIBRARIES tolvane_test_common)
# It reads XML with the system's reader, and refuses what is not XML.
tolvane_wine_test(shape.task_checker_refuses_broken_xml
  PROGRAM $<TARGET_FILE:tolvane_check_task>
  ARGS administrators ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/broken-utf16.xml ${kInstalledExe}
  PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "FAILED \\(the definition reads as Task Scheduler 1.2 XML\\): not well-formed: line 4")
# What the scheduler refuses, the checker refuses: a table of faults, made
# in the definitions that the packages stage.
tolvane_shell_test(package.task_checker_refusals task_checker/refusals.sh
  OPTIONS
    --prefix ${TOLVANE_PREFIX_x86_64}
    --stage ${TOLVANE_PACKAGES}/stage
    --checker $<TARGET_FILE:tolvane_check_task>
    --work ${CMAKE_BINARY_DIR}/task-refusals
  FIXTURES package wine_x86_64 PROPERTIES TIMEOUT 300)
# 32-bit Windows names the same folder through %ProgramFiles%.
foreach(kind ${kTaskKinds})
  tolvane_wine_test(package.${kind}_task_on_32bit_windows
    PROGRAM $<TARGET_FILE:tolvane_check_task>
    ARGS ${kind} ${TOLVANE_PACKAGES}/stage/win32/${kind}-task.xml ${kInstalledExeOn32BitWindows}
    FIXTURES package PROPERTIES TIMEOUT 120)
endforeach()
