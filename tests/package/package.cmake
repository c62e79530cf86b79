# The package: built again elsewhere (the same bytes), around the signed exe
# and around the next release, with copies made to fail; then installed,
# run, repaired, upgraded, downgraded, failed and removed in a prefix of its
# own, where 32-bit code runs (its custom actions and the exe are 32-bit).
tolvane_shell_test(package.build package/build.sh
  OPTIONS
    --work ${TOLVANE_PACKAGES}
    --product-exe ${TOLVANE_I686_BUILD}/tolvane.exe
    --next-exe ${TOLVANE_I686_BUILD}/tests/tolvane_next_release.exe
    --signed-dir ${TOLVANE_SIGNED}
    --actions ${TOLVANE_I686_BUILD}/tolvane_setting.dll
    --actions-x86-64 $<TARGET_FILE:tolvane_setting>
    --failing-reading ${TOLVANE_I686_BUILD}/tests/tolvane_failing_reading.dll
    --failing-reading-x86-64 $<TARGET_FILE:tolvane_failing_reading>
  FIXTURES signed PROPERTIES FIXTURES_SETUP package TIMEOUT 600 COST 950)
tolvane_shell_test(package.install package/install.sh X86
  OPTIONS
    --prefix ${CMAKE_BINARY_DIR}/wine-prefix-package
    --work ${TOLVANE_PACKAGES}/installable
    --product-exe ${TOLVANE_I686_BUILD}/tolvane.exe
    --signed-exe ${TOLVANE_SIGNED}/i686/tolvane.exe
    --next-exe ${TOLVANE_I686_BUILD}/tests/tolvane_next_release.exe
    --task-checker $<TARGET_FILE:tolvane_check_task>
  FIXTURES package PROPERTIES TIMEOUT 600 COST 800)
# The way back: what the removal puts back, for each setting the driver may
# hold and what may happen on the way, in parts that run side by side, each
# in a prefix of its own.
foreach(part settings between records leftovers failures)
  tolvane_shell_test(package.way_back_${part} package/way_back.sh X86
    OPTIONS
      --prefix ${CMAKE_BINARY_DIR}/wine-prefix-way-back-${part}
      --work ${TOLVANE_PACKAGES}/installable
      --registry-tool $<TARGET_FILE:tolvane_registry_value>
      --part ${part}
    FIXTURES package PROPERTIES TIMEOUT 900 COST 900)
endforeach()
# The kinds of task the product's scripts build are the tests' own.
tolvane_shell_test(package.task_kinds package/task_kinds.sh PROPERTIES TIMEOUT 30)
