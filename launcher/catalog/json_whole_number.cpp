#include "launcher/catalog/json_whole_number.h"

#include <cmath>

qint64 jsonWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<qint64>(number);
}
