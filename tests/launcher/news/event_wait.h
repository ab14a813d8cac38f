#pragma once
// Runs the event loop until `done` holds, at most `ms` milliseconds times the test time factor (an
// upper bound for pool tasks that may queue behind others on a small runner, never a timing
// check). Returns `done()`.
#include <functional>

bool waitUntil(const std::function<bool()>& done, int ms = 60000);
