#pragma once
#include <QString>

// The per-user folder for the launcher's run-time objects (instance lock, command socket).
// $XDG_RUNTIME_DIR when it is a folder that only this user can enter; otherwise
// "<temp>/quorentix-<uid>", created with mode 0700. Empty when neither is safe to use
// (for example a foreign or symlinked folder in the temp folder).
QString privateRuntimeDir();
