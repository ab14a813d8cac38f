#pragma once
// Periodic GUI-thread timers of whole seconds (the heartbeat, the process poll, the launcher job
// poll) need no sub-second precision. Firing them on whole seconds of the monotonic clock lets
// them share one wakeup of the GUI thread instead of each waking it at its own phase. Any other
// interval (tests use short ones) keeps Qt's default timing: a whole-second timer would round it
// to seconds, and one under half a second to zero, a timer that fires on every loop pass.
class QTimer;

// Sets the timer's interval and how precisely it keeps it.
void fireOnWholeSeconds(QTimer& timer, int intervalMs);
