/*
 * Asks the temporary folder's volume first, then the install folder's unless both share one
 * volume; the first shortage ends the check through refuse, which logs the text and supplies the
 * false result.
 */
#include "updater/transfer/disk_space_check.h"

#include "platform/disk_space.h"
#include "updater/app/log.h"
#include "updater/manifest/free_space.h"

namespace updater {

namespace {

bool refuse(const std::string& text, std::string* message)
{
    logError(text);
    if (message)
        *message = text;
    return false;
}

} // namespace

bool checkDiskSpace(const std::filesystem::path& tempDir, const std::filesystem::path& installDir,
                    std::uint64_t neededBytes, std::string* message)
{
    if (neededBytes == 0)
        return true;
    if (!hasFreeSpace(tempDir, neededBytes)) {
        return refuse("Not enough disk space on temp volume for package/extract (need ~" +
                          std::to_string(neededBytes) + " bytes): " + tempDir.string(),
                      message);
    }
    // Without an install folder the temporary volume's answer decides alone.
    if (installDir.empty())
        return true;
    // Every absolute path shares the root "/" here, so the volumes are told apart by device.
    if (platform::sameVolume(tempDir, installDir).value_or(false))
        return true;
    // Also reached when the volumes could not be compared; at worst one volume is then asked
    // twice.
    if (!hasFreeSpace(installDir, neededBytes)) {
        return refuse("Not enough disk space on install volume (need ~" + std::to_string(neededBytes) +
                          " bytes): " + installDir.string(),
                      message);
    }
    return true;
}

} // namespace updater
