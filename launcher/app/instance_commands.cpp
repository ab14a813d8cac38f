/*
 * Checks a single-instance command against the launcher's product keys and turns a refused one
 * into a single log line.
 */
#include "launcher/app/instance_commands.h"

#include "launcher/core/product_identity.h"

QString productIdForUpdateCommand(const QString& verb, const QString& argument)
{
    if (verb != QLatin1String("update-product") || argument.isEmpty())
        return {};
    // An id that equals none of the three keys falls through to the empty result.
    for (int number = 1; number <= 3; ++number) {
        const QString key = productKeyForNumber(number);
        if (argument == key)
            return key;
    }
    return {};
}

QString commandForLog(const QString& verb, const QString& argument)
{
    QString text = argument.isEmpty() ? verb : verb + QLatin1Char(' ') + argument;
    constexpr int kMax = 80;
    // Measured before truncate: 80 characters stay unmarked, 81 lose one and gain the ellipsis.
    const bool cut = text.size() > kMax;
    text.truncate(kMax);
    for (QChar& c : text) {
        // A newline or Unicode separator would split the log entry.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char('?');
    }
    return cut ? text + QStringLiteral("…") : text;
}
