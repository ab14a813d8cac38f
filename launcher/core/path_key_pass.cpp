/*
 * Gives each thread one hash, created and deleted by its outermost pass and shared by the passes
 * nested inside it.
 */
#include "launcher/core/path_key_pass.h"

namespace {

thread_local QHash<QString, QString>* passKeys = nullptr;

} // namespace

PathKeyPass::PathKeyPass()
{
    if (!passKeys) {
        passKeys = new QHash<QString, QString>();
        outermost_ = true;
    }
}

PathKeyPass::~PathKeyPass()
{
    // An inner pass leaves the hash alone, because the outer one still needs it.
    if (!outermost_)
        return;
    delete passKeys;
    passKeys = nullptr;
}

std::optional<QString> PathKeyPass::known(const QString& path)
{
    if (!passKeys)
        return std::nullopt;
    const auto it = passKeys->constFind(path);
    if (it == passKeys->cend())
        return std::nullopt;
    return *it;
}

void PathKeyPass::remember(const QString& path, const QString& key)
{
    if (passKeys)
        passKeys->insert(path, key);
}
