/*
 * Gets a three-way result from the one-way test isVersionGreater by asking in both directions.
 */
#include "launcher/catalog/version_rules.h"

#include "launcher/installs/application_cards.h"

int compareVersions(const QString& a, const QString& b)
{
    if (isVersionGreater(a, b))
        return 1;
    return isVersionGreater(b, a) ? -1 : 0;
}
