#pragma once
// The machine around a demo session: another installation of a product and the user's own files
// outside the install root, placed where a launcher that is not kept inside its root would find or
// change them (the system drive and the home folder of the session's environment), and a listing
// of those folders to compare before and after.
#include "tests/e2e/demo_session.h"

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

// An installation of "human" at <system drive>/Apps/Quorentix Human (the fake product stamped with
// `version`), a desktop and a menu entry for it in the home folder, and a file of the user's own
// configuration. The installation folder, or empty when it could not be written.
std::filesystem::path placeOtherInstallation(const DemoSession& demo, const std::string& version);

// Every entry below the session's home, system drive, program and public folders, a line each:
// path, type, size, mode and modification time (ns), sorted.
std::vector<std::string> listMachine(const DemoSession& demo);

} // namespace e2e
