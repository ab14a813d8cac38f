// .desktop entries: shortcuts and the autostart entry, which other programs may have written.
#include "launcher/core/desktop_entry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto entry = parseDesktopEntry(text);
    if (!entry)
        return 0;
    // An entry the launcher writes back reads as the same program, arguments and folder.
    const QString written = desktopEntryText(*entry);
    if (written.isEmpty())
        return 0;
    const auto reread = parseDesktopEntry(written);
    if (!reread || reread->program != entry->program || reread->arguments != entry->arguments ||
        reread->workingDir != entry->workingDir)
        std::abort();
    return 0;
}
