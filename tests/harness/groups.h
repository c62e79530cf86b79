// The behaviour groups. Each is one table of cases run against the real
// program, and returns its number of failed checks.
#pragma once

#include "tests/harness/scenario.h"

// registry_groups.cpp
int RegistryStates(const Programs& programs);
int RefusedAccess(const Programs& programs);
int DelayAfterBox(const Programs& programs);
int HoldBoxForScreenshot(const Programs& programs);  // not a test: for scripts/screenshot.sh
// window_group.cpp
int WorkerWindow(const Programs& programs);
// trace_groups.cpp
int CallOrder(const Programs& programs);
int DllSearch(const Programs& programs);
// instance_groups.cpp
int SingleInstance(const Programs& programs);
int InjectedFailures(const Programs& programs);
// start_rows.cpp: the rows of the table of starts that belong to a group
void RunStartRows(Checks& checks, const Programs& programs, const char* group);
// load_groups.cpp
int StartupRace(const Programs& programs);
int CrashSafety(const Programs& programs);
int SquattedName(const Programs& programs);
int Soak(const Programs& programs);
