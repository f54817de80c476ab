/*
 * Counts calls through a plain function to show that the pump calls its routine only between
 * setting and clearing.
 */
#include "vocamo/pump.h"

#include <gtest/gtest.h>

namespace {
int calls = 0;
void countCall() { ++calls; }
}  // namespace

TEST(Pump, CallsTheRoutineOnlyWhileSet) {
  calls = 0;
  Pump_ProcessEvents();
  EXPECT_EQ(calls, 0);
  Pump_SetRoutine(countCall);
  Pump_ProcessEvents();
  Pump_ProcessEvents();
  EXPECT_EQ(calls, 2);
  Pump_SetRoutine(nullptr);
  Pump_ProcessEvents();
  EXPECT_EQ(calls, 2);
}
