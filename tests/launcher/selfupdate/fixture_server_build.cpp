// The fixture server's client side, shared with the updater's transfer tests (plain C++ and the
// header-only JSON reader, nothing of the updater itself).
#include "tests/updater/transfer/fixture_server.cpp"
