/*
 * Keeps one routine in an atomic, loaded once per call, so a concurrent reset cannot null it
 * midway.
 */
#include "vocamo/pump.h"

#include <atomic>

namespace {
std::atomic<PumpRoutine> currentRoutine{nullptr};
}

extern "C" void Pump_SetRoutine(PumpRoutine routine) {
  currentRoutine.store(routine, std::memory_order_release);
}

extern "C" void Pump_ProcessEvents(void) {
  if (PumpRoutine routine = currentRoutine.load(std::memory_order_acquire)) routine();
}
