#pragma once
// Path keys remembered for the length of one pass over the installations (a merge with the
// registry, a discovery). A key resolves links, component by component, so it costs a system call
// per folder level; one pass asks for the key of the same folder many times. Folders come and go
// between passes (installs, removals, links changed by the user): nothing is remembered beyond the
// outermost pass, and a pass belongs to the thread that opened it.
#include <QHash>
#include <QString>

#include <optional>

class PathKeyPass {
public:
    PathKeyPass();
    ~PathKeyPass();
    PathKeyPass(const PathKeyPass&) = delete;
    PathKeyPass& operator=(const PathKeyPass&) = delete;

    // The key remembered for the path in this thread's pass; nullopt outside a pass or when the
    // path was not seen yet.
    static std::optional<QString> known(const QString& path);
    // Remembers the key of the path while a pass is open on this thread; does nothing otherwise.
    static void remember(const QString& path, const QString& key);

private:
    // Set by the outermost pass of the thread; inner passes share it.
    bool outermost_ = false;
};
