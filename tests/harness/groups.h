// The behaviour groups. Each is one table of cases run against the real
// program, and returns its number of failed checks. Their functions are
// declared from the rows of tests/harness/groups.cmake, each defined in the
// file of its family (registry_groups.cpp, window_group.cpp,
// trace_groups.cpp, instance_groups.cpp, load_groups.cpp).
#pragma once

#include "tests/harness/scenario.h"
#include "tolvane_harness_tables.h"

#define TOLVANE_DECLARE_GROUP(name, function) int function(const Programs& programs);
TOLVANE_BEHAVIOUR_GROUPS(TOLVANE_DECLARE_GROUP)
#undef TOLVANE_DECLARE_GROUP

// Not a test: scripts/screenshot.sh holds the box open with it.
int HoldBoxForScreenshot(const Programs& programs);
// start_rows.cpp: the rows of the table of starts that belong to a group
void RunStartRows(Checks& checks, const Programs& programs, const char* group);
