# The behaviour groups, said once. Each row: the group's name, the harness
# function that runs its table of cases, and what those cases check. CMake
# makes the test <lane>.behaviour.<name> of each row in each lane; the
# harness's table of groups, and the declarations of their functions, are
# written from these rows (tolvane_harness_tables.h), so that a row without
# its function, or a group function without its row, does not build.
set(TOLVANE_BEHAVIOUR_GROUPS
  registry    RegistryStates    # each state of the driver's keys: the value written, or nothing, and nothing else touched
  refused     RefusedAccess     # a refused write (the one warning box, as designed) and a refused open (silence)
  timing      DelayAfterBox     # the two seconds count from the box's dismissal
  window      WorkerWindow      # the hidden tool window, its icons, its minimised painting, a foreign timer, Help
  calls       CallOrder         # the program's own calls, in the designed order, and no others of those traced
  dll_search  DllSearch         # the DLL search limited to System32 before anything else, with and without SetDefaultDllDirectories
  instance    SingleInstance    # the single-instance guard: a held name, the mutex released, two starts at once, a start after a copy ended
  failures    InjectedFailures  # the test builds: no template, no timer, no memory for the value's name, a window left
  race        StartupRace       # ten copies started at once, three rounds: one runs
  crash       CrashSafety       # a copy killed during its wait; the next start
  squatted    SquattedName      # another kind of object holding the name: no guard
  soak        Soak              # thirty runs in a row
)
# The groups that also run on the signed copy of each lane's exe, and on the
# benchmark's yardstick (which must do the job the tests hold Tolvane to, or
# the benchmark would time another).
set(TOLVANE_SIGNED_COPY_GROUPS registry)
set(TOLVANE_YARDSTICK_GROUPS registry refused timing)
