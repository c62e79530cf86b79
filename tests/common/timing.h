// How far a measured delay may stray from the designed one, for the timing
// checks of the harness and for the benchmark, which compares two runs of
// the same job.
#pragma once

// A timer's delay, as measured from outside the process under Wine.
constexpr double kDelayToleranceMs = 400;
