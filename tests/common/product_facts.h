// The product's facts in the tests' own words (tests/facts.cmake), as the
// build writes them into a folder of their own (test-facts/ in the build
// tree). Only the test programs and the benchmark's yardstick link
// tolvane_test_facts, which puts that folder on their include path: the
// product's code cannot include the facts, and so cannot take its
// constants from what the tests hold it to.
#pragma once

#include <tolvane_test_facts.h>
