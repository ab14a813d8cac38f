// Command lines on the single-instance channel: any local program may write there. The channel
// cuts the bytes into lines and each line into a verb and the rest after the first blank.
#include "launcher/app/instance_commands.h"
#include "launcher/core/product_identity.h"

#include <QByteArray>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        const QString verb = blank < 0 ? line : line.left(blank);
        const QString argument = blank < 0 ? QString() : line.mid(blank + 1).trimmed();
        const QString productId = productIdForUpdateCommand(verb, argument);
        if (!productId.isEmpty() && !isValidProductId(productId))
            std::abort();
        const QString logged = commandForLog(verb, argument);
        if (logged.size() > 81) // 80 characters and the mark of a cut
            std::abort();
        for (const QChar c : logged)
            if (c.category() == QChar::Other_Control)
                std::abort();
    }
    return 0;
}
