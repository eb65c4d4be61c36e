// The signals the programs watch: hang-up, terminate and the break key set flags and wake the
// wait under way; nothing else happens in a handler. The flags and the wake-up pipe are the
// one state of the process that a signal handler must reach, so they live here, once.
#pragma once

namespace platform {

// Catches SIGHUP, SIGTERM and SIGINT (setting the flags below and waking the waits) and
// ignores SIGPIPE. Installs the wake-up descriptor on its first call.
void InstallSignalWatch();
bool HangupSignalled();  // SIGHUP or SIGTERM seen
bool BreakSignalled();   // SIGINT seen (the local break key when the keyboard is cooked)
// A descriptor that becomes readable when a watched signal is caught, so that a wait wakes at
// once (-1 before InstallSignalWatch). Real clocks always watch it.
int SignalWakeFd();
// Empties the wake-up descriptor, once a wait has woken for it.
void DrainSignalWake();
// Makes the wait under way (or the next one) return at once, so that its caller runs its
// checks again: for news that has no descriptor of its own (a keyboard found at its end, a
// continue after a stop). Async-signal-safe.
void WakeWaits();
// Test seam: forgets the signals seen.
void ClearSignalsForTest();

}  // namespace platform
