// Runs the launcher's drive walk over one folder and prints what it found and how many folders it
// examined: "walk" (the install search's folder walk) or "files" (the recursive file search the
// shortcut scan and the Program Files scan use).
#include "launcher/core/logging.h"
#include "launcher/installs/location_scanners.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args.at(1) != QLatin1String("walk") && args.at(1) != QLatin1String("files"))) {
        std::fprintf(stderr, "usage: bench_walk walk|files <folder>\n");
        return 2;
    }
    setLogGate([] { return false; }); // the walk's log lines are not part of the measure
    int folders = 0;
    QStringList found;
    if (args.at(1) == QLatin1String("walk")) {
        ScanHooks hooks{[] { return false; }, [&folders](const InstallSearchProgress& p) { folders = p.foldersScanned; }};
        found = scanFolderTree(args.at(2), hooks);
    } else {
        found = findFilesRecursive({args.at(2)}, {QStringLiteral("vozurevozev.exe")});
    }
    std::printf("found=%lld folders=%d\n", static_cast<long long>(found.size()), folders);
    return 0;
}
