// The project's fixture server helper, built into this folder's test programs as well.
#include "tests/updater/transfer/fixture_server.cpp"
