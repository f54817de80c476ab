// The event pump hook: long operations in every library call Pump_ProcessEvents() so that
// the program's window stays responsive. The program sets the routine once at start-up.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PumpRoutine)(void);

// Sets the routine that Pump_ProcessEvents() calls; nullptr makes it a no-op again.
void Pump_SetRoutine(PumpRoutine routine);

// Calls the routine set by the program, if any. Safe from any thread; the routine itself
// decides whether it may run there.
void Pump_ProcessEvents(void);

#ifdef __cplusplus
}
#endif
