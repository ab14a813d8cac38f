/*
 * Loads fixture documents, changes them as parsed JSON, and captures the updater log by pointing
 * it at a temporary file that is read back line by line.
 */
#include "tests/updater/manifest/manifest_test_support.h"

#include <fstream>
#include <sstream>

#include "updater/app/log.h"
#include "updater/manifest/json_readers.h"

namespace manifesttest {

std::string fixtureText(const std::string& name)
{
    return updater::readTextFile(testsupport::sourceDir() / "tests" / "fixtures" / "manifests" / name);
}

std::string fixtureWith(const std::string& name, const std::function<void(Json&)>& edit)
{
    Json document = Json::parse(fixtureText(name));
    edit(document);
    return document.dump(2);
}

LogCapture::LogCapture() : file_(dir_.path() / "updater.log")
{
    updater::setLogFilePath(file_);
}

LogCapture::~LogCapture()
{
    // The members still exist in the destructor body, so the log path is reset before dir_ goes.
    updater::setLogFilePath({});
}

std::vector<std::string> LogCapture::lines() const
{
    std::vector<std::string> result;
    std::istringstream in(updater::readTextFile(file_));
    for (std::string line; std::getline(in, line);) {
        // "YYYY-MM-DD HH:MM:SS " is 20 bytes.
        result.push_back(line.size() > 20 ? line.substr(20) : line);
    }
    return result;
}

void LogCapture::clear()
{
    // The log path stays set, and remove only returns false when no line was written yet.
    std::filesystem::remove(file_);
}

} // namespace manifesttest
