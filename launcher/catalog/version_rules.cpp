#include "launcher/catalog/version_rules.h"

#include "launcher/installs/application_cards.h"

int compareVersions(const QString& a, const QString& b)
{
    const QList<int> left = versionNumbers(a);
    const QList<int> right = versionNumbers(b);
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int l = i < left.size() ? left[i] : 0;
        const int r = i < right.size() ? right[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}
