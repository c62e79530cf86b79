# The pilot's room. The pilot walks the package's situations on a Windows
# test machine and reports each check. Built in both builds: the i686 one
# goes into the kit (one build for 64-bit and 32-bit Windows), the x86_64
# one runs in CI's Wine prefix, where 32-bit code may run emulated. Its own
# sources and the few shared ones it needs, since the i686 build makes no
# shared test library.

# Its checks and readers, which its check cases build again.
set(TOLVANE_PILOT_PARTS
  pilot/access.cpp
  pilot/checks.cpp
  pilot/events.cpp
  pilot/installer.cpp
  pilot/machine.cpp
  pilot/scheduler.cpp
  common/file_bytes.cpp
  common/task_rules.cpp
  common/task_schema.cpp
  common/text.cpp
  common/xml_reader.cpp)
set(TOLVANE_PILOT_LIBRARIES tolvane_test_facts msi ole32 oleaut32 taskschd shlwapi wevtapi version)
set(TOLVANE_PILOT_SOURCES
  pilot/pilot.cpp
  ${TOLVANE_PILOT_PARTS}
  common/child_process.cpp
  ${PROJECT_SOURCE_DIR}/framework/dll_directories.cpp)
tolvane_test_program(tolvane_pilot SOURCES ${TOLVANE_PILOT_SOURCES} LIBRARIES ${TOLVANE_PILOT_LIBRARIES})

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The 32-bit pilot made wrong for the stand-in's check: the hand-made
  # task's folder expanded as the pilot's own process sees %ProgramFiles%.
  tolvane_test_program(tolvane_pilot_own_expansion SOURCES ${TOLVANE_PILOT_SOURCES}
    LIBRARIES ${TOLVANE_PILOT_LIBRARIES} DEFINITIONS TOLVANE_PILOT_OWN_EXPANSION)
endif()

if(TOLVANE_RUNS_TESTS)
  # The pilot in a prefix of its own, on the packages the install tests
  # install: its report held to its own table line by line, the kit's
  # 32-bit pilot and its stand-in made wrong, a run killed midway, and each
  # kind of its checks made to fail. Mostly the x86_64 build: its installer
  # runs in its own process, and 32-bit code may run emulated here.
  tolvane_shell_test(pilot.wine_run pilot/wine_run.sh X86
    OPTIONS
      --prefix ${CMAKE_BINARY_DIR}/wine-prefix-pilot
      --packages ${TOLVANE_PACKAGES}
      --work ${CMAKE_BINARY_DIR}/pilot-run
      --pilot $<TARGET_FILE:tolvane_pilot>
      --registry-tool $<TARGET_FILE:tolvane_registry_value>
      --package-actions ${TOLVANE_I686_BUILD}/tolvane_setting.dll
      --package-actions-x86-64 $<TARGET_FILE:tolvane_setting>
      --failing-exe ${TOLVANE_I686_BUILD}/tests/tolvane_no_template.exe
      --product-exe ${TOLVANE_I686_BUILD}/tolvane.exe
      --kit-pilot ${TOLVANE_I686_BUILD}/tests/tolvane_pilot.exe
      --own-expansion-pilot ${TOLVANE_I686_BUILD}/tests/tolvane_pilot_own_expansion.exe
    FIXTURES package PROPERTIES TIMEOUT 900)
  # The pilot's kit, written from this build tree by tests/pilot/write_kit.sh.
  tolvane_shell_test(pilot.kit pilot/kit.sh
    OPTIONS --work ${CMAKE_BINARY_DIR}/pilot-kit-test --packages ${TOLVANE_PACKAGES}
    FIXTURES package PROPERTIES TIMEOUT 300)
  # Each of the pilot's checks against its table of readings in Windows'
  # shapes, and each row shown failing on the check made wrong for it: the
  # checks built again with their faults (tests/pilot/check_faults.h).
  tolvane_test_program(tolvane_pilot_check_cases SOURCES pilot/check_cases.cpp ${TOLVANE_PILOT_PARTS}
    LIBRARIES ${TOLVANE_PILOT_LIBRARIES} DEFINITIONS TOLVANE_CHECK_FAULTS)
  tolvane_wine_test(pilot.check_cases PROGRAM $<TARGET_FILE:tolvane_pilot_check_cases> PROPERTIES TIMEOUT 60)
endif()
